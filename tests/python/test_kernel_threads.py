"""Kernels at the limits of the machine and of the interpreter's life:
helper threads the system refuses (no address space left for their stacks,
which binds root too) must leave the results as they were, and the script's
end while a daemon thread is inside a kernel must leave the script's own
exit status. Each case runs in a child interpreter, so that an abort is a
failed case."""
import os
import subprocess
import textwrap

import pytest

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

PREAMBLE = """
import resource, sys, zlib
sys.path[:0] = [{root!r}, {root!r} + "/korvo_plugins", {root!r} + "/host", {root!r} + "/tests/python"]
import numpy as np
N = 3_000_000
RNG = np.random.default_rng(5)

def digest(*arrays):
    return [zlib.crc32(np.ascontiguousarray(a).tobytes()) for a in arrays]
"""

# Each kernel as `run()`, a call that leaves its object as it found it and
# returns what it computed. They run on several helper threads for N items.
THREADED_KERNELS = {
    "percentiles": """
from korvo_plugins.vevoza.cube import Cube
cube = Cube()
cube.prop["p"] = {"array3d": RNG.normal(size=(N // 1000, 10, 100)).astype(np.float32)}

def run():
    cube.calc_prop_percentile()
    return cube.prop["p"]["arrayPercentiles"]
""",
    "point cut": """
from korvo_plugins.ravodov.point import Point
p = Point("p")
p.set_vertexes(RNG.normal(size=(N, 3)))
p.add_property("a", array=RNG.normal(size=N))
ALL = np.ones(N, bool)

def run():
    p.keep_vertexes(ALL)
    return digest(p.vertexes["xyz"], p.prop["a"]["array1d"]) + list(p.prop["a"]["arrayPercentiles"])
""",
    "native polygon crop": """
from korvo_plugins.ravodov import point as point_module
from korvo_plugins.ravodov.point import Point
point_module.point_in_polygon_use_mpltpath = point_module.point_in_polygon_use_shapely = False
p = Point("p")
p.set_vertexes(RNG.normal(size=(N, 3)))
AROUND = [(-9, -9), (9, -9), (9, 9), (-9, 9)]

def run():
    p.crop_by_polygon(AROUND)
    return digest(p.vertexes["xyz"])
""",
    "property clip": """
from korvo_plugins.ravodov.point import Point
p = Point("p")
p.set_vertexes(RNG.normal(size=(N, 3)))
p.add_property("a", array=RNG.integers(0, 100, N))

def run():
    p.clip_by_prop_range("a", -1, 100)
    return digest(p.vertexes["xyz"], p.prop["a"]["array1d"])
""",
    "point range": """
from korvo_plugins.ravodov.point import Point
p = Point("p")
p.set_vertexes(RNG.normal(size=(N, 3)))

def run():
    return p.make_xyz_range().tolist()
""",
    "cube subset": """
from cube_fixtures import make_cube, make_vidx
cube = make_cube(vidx=make_vidx(il=(100, 2, 51), xl=(10, 1, 51), dp=(100, 1, N // 2601 + 1)), props=())
cube.add_property("vel", array=RNG.normal(size=(51, 51, N // 2601 + 1)).astype(np.float32))

def run():
    return digest(cube.extract_subset(cube.dict_vidx)[0]["vel"])
""",
}

# Every kernel run without the GIL.
KERNELS = dict(THREADED_KERNELS, **{
    "trace numbers": """
from korvo_plugins.vevoza.cube import Cube
from cube_fixtures import make_vidx
cube = Cube()
cube.dict_vidx = make_vidx(il=(1, 1, N // 1000), xl=(1, 1, 1000))

def run():
    cube.make_traces_ln()
    return digest(cube.traces_ln)
""",
    "mask line": """
from korvo_plugins.vevoza.bartender import mask_line
SAMPLES = np.arange(N // 1000, dtype=float)
DEPTHS = RNG.uniform(0, N // 1000, (2, 1000))

def run():
    return digest(mask_line(1, 1000, len(SAMPLES), SAMPLES, DEPTHS))
""",
})

# The address space is set just above what the child uses, 3 MiB more each
# round (a MemoryError while the call's own memory does not fit); in the 16
# rounds from the first that fits, the helpers' stacks (8 MiB each) find room
# for none, then for a few of them.
REFUSED_THREADS = """
def address_space():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024

want = run()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
fitted = []
for margin in range(2, 1024, 3):
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (margin << 20), hard))
    try:
        got = run()
    except MemoryError:
        continue
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    assert got == want, (margin, got, want)
    fitted.append(margin)
    if len(fitted) == 16:
        break
assert fitted, "no call had room"
"""

# A daemon thread loops the kernel; the script ends while it is inside the
# native call (its newest frame is run's), and the interpreter's exit lasts
# until that call is over (an object that sleeps when it is freed).
EXIT_DURING_KERNEL = """
import threading, time
start = time.perf_counter()
run()
took = time.perf_counter() - start

class SlowlyFreed:
    def __del__(self):
        time.sleep(2 * took + 0.05)

slowly_freed = SlowlyFreed()

def loop():
    while True:
        run()

looping = threading.Thread(target=loop, daemon=True)
looping.start()
while getattr(sys._current_frames().get(looping.ident), "f_code", None) is not run.__code__:
    time.sleep(0.0002)
sys.exit(7)
"""

# Freed thread stacks and per-thread heaps are not kept for later threads, so
# that each helper asks the system for its stack anew.
TUNABLES = "glibc.pthread.stack_cache_size=0:glibc.malloc.arena_max=1"


def run_child(kernel, script, **env):
    """Exit status and error output of a child that defines the kernel's
    `run()` and then runs `script`."""
    code = textwrap.dedent(PREAMBLE).format(root=ROOT) + textwrap.dedent(KERNELS[kernel]) + textwrap.dedent(script)
    done = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, cwd=ROOT,
                          env=dict(os.environ, PYTHONFAULTHANDLER="1", **env), timeout=300)
    return done.returncode, done.stderr[-3000:]


@pytest.mark.parametrize("kernel", THREADED_KERNELS)
def test_refused_helper_threads_leave_the_results_unchanged(kernel):
    status, err = run_child(kernel, REFUSED_THREADS, GLIBC_TUNABLES=TUNABLES)
    assert status == 0, err


@pytest.mark.parametrize("kernel", KERNELS)
def test_the_script_ends_with_its_own_status_while_a_thread_is_in_a_kernel(kernel):
    for _ in range(3):
        status, err = run_child(kernel, EXIT_DURING_KERNEL)
        assert status == 7, err
