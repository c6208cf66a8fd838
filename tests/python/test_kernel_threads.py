"""Kernels at the limits of the machine: helper threads the system refuses
(no address space left for their stacks, which binds root too). Each case
runs in a child interpreter, so that an abort is a failed case; the calls
must give the same results as without the limit."""
import os
import subprocess
import textwrap

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

PREAMBLE = """
import resource, sys, zlib
sys.path[:0] = [{root!r}, {root!r} + "/korvo_plugins", {root!r} + "/host", {root!r} + "/tests/python"]
import numpy as np
N = {n}
RNG = np.random.default_rng(5)

def digest(*arrays):
    return [zlib.crc32(np.ascontiguousarray(a).tobytes()) for a in arrays]
"""

# Each kernel as `run()`, a call that leaves its object as it found it and
# returns what it computed. They run on several helper threads for N items.
KERNELS = {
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
    "cube subset": """
from cube_fixtures import make_cube, make_vidx
from korvo_plugins.vevoza.cube import Cube
cube = make_cube(Cube, vidx=make_vidx(il=(100, 2, 51), xl=(10, 1, 51), dp=(100, 1, N // 2601 + 1)), props=())
cube.add_property("vel", array=RNG.normal(size=(51, 51, N // 2601 + 1)).astype(np.float32))

def run():
    return digest(cube.extract_subset(cube.dict_vidx)[0]["vel"])
""",
}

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

# Freed thread stacks and per-thread heaps are not kept for later threads, so
# that each helper asks the system for its stack anew.
TUNABLES = "glibc.pthread.stack_cache_size=0:glibc.malloc.arena_max=1"


def run_child(code, **env):
    done = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, cwd=ROOT,
                          env=dict(os.environ, PYTHONFAULTHANDLER="1", **env), timeout=300)
    return done.returncode, done.stderr[-3000:]


@pytest.mark.parametrize("kernel", KERNELS)
def test_refused_helper_threads_leave_the_results_unchanged(kernel):
    code = textwrap.dedent(PREAMBLE).format(root=ROOT, n=3_000_000) + textwrap.dedent(KERNELS[kernel]) + \
        textwrap.dedent(REFUSED_THREADS)
    status, err = run_child(code, GLIBC_TUNABLES=TUNABLES)
    assert status == 0, err
