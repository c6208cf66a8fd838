"""A small Voxet export and import (a 10 x 10 x 20 float32 cube) with 10
and with 10,000 descriptors open in the process, as in a host with many
files and sockets, and with 1,000 and 10,000 POSIX locks held on the
machine by another process, as on a server with many SQLite databases:
what the readers' and writers' checks of the files they touch cost as the
process's descriptors and the machine's locks grow.

    /usr/bin/python3 bench/bench_exchange_fds.py [--root DIR ...] [--rounds 5] [--calls 10]

Each --root is a checkout (built) whose modules are timed (default: this
one). Every root runs in interpreters of its own, one per round, the
roots taking turns at going first; each round times --calls calls of each
case, the cases in turns too. Prints the fewest and the median
milliseconds per call of each case and root, side by side.
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import bench_support

# (what, the load: "descriptors" or "locks", how many)
CASES = ([(what, "descriptors", n) for n in (10, 10_000) for what in ("export", "import")]
         + [(what, "locks", n) for n in (1_000, 10_000) for what in ("export", "import")])
SHAPE = (10, 10, 20)
# A process holding POSIX locks on every other byte of a file of its own
# (so that none merge: one line of /proc/locks each) until its input ends.
LOCK_HOLDER = """
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)
for k in range(int(sys.argv[2])):
    fcntl.lockf(fd, fcntl.LOCK_EX, 1, 2 * k)
print("held", flush=True)
sys.stdin.read()
"""


def open_descriptors(count):
    """Descriptors of /dev/null until the process has ``count`` open;
    returns them, for closing."""
    have = len(os.listdir("/proc/self/fd")) - 1  # the listing's own
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count + 100:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 100), hard))
    return [os.open(os.devnull, os.O_RDONLY) for _ in range(max(0, count - have))]


class _Descriptors:
    """``count`` descriptors open in this process while it is held."""

    def __init__(self, count, folder):
        self.count = count

    def __enter__(self):
        self.fds = open_descriptors(self.count)

    def __exit__(self, *exc):
        for fd in self.fds:
            os.close(fd)


class _Locks:
    """``count`` POSIX locks held on the machine by another process, on a
    file in ``folder``, while it is held."""

    def __init__(self, count, folder):
        self.count, self.path = count, os.path.join(folder, "locked")

    def __enter__(self):
        self.holder = subprocess.Popen([sys.executable, "-c", LOCK_HOLDER, self.path, str(self.count)],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.holder.stdout.readline().strip() != "held":
            raise RuntimeError("the lock holder failed")

    def __exit__(self, *exc):
        self.holder.stdin.close()
        self.holder.wait()
        self.holder.stdout.close()
        os.remove(self.path)


LOADS = {"descriptors": _Descriptors, "locks": _Locks}


def timed_round(root, calls):
    """One round of the modules of the checkout ``root`` in this
    interpreter: {case name: [seconds per call]}."""
    bench_support.use_repository(root=root)
    from korvo.utils.logger import logger
    from korvo_plugins.vevoza.cube import Cube
    from korvo_plugins.vevoza.extfmt import voxet
    logger.setLevel("WARNING")
    cube, _ = bench_support.make_cube(Cube, SHAPE)
    folder = tempfile.mkdtemp()
    fn = os.path.join(folder, "c.vo")
    cube.write_voxet(fn)
    steps = {"export": lambda: cube.write_voxet(fn),
             "import": lambda: voxet.load_cube(fn, None, cube.survey, "again")}
    times = {}
    for what, load, count in CASES:
        with LOADS[load](count, folder):
            spent = []
            for _ in range(calls):
                start = time.perf_counter()
                steps[what]()
                spent.append(time.perf_counter() - start)
        times["{}, {:,} {}".format(what, count, load)] = spent
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    os.rmdir(folder)
    return times


def child_round(root, calls):
    """One round of ``root``'s modules in an interpreter of their own."""
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", root, "--calls", str(calls)],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", action="append", default=None, help="a built checkout (repeatable)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls", type=int, default=10)
    parser.add_argument("--child", default=None, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child is not None:
        print(json.dumps(timed_round(os.path.abspath(args.child), args.calls)))
        return
    roots = [os.path.abspath(root) for root in (args.root or [bench_support.ROOT])]
    times = {root: {} for root in roots}
    for r in range(args.rounds):
        for root in (roots if r % 2 == 0 else roots[::-1]):
            for case, spent in child_round(root, args.calls).items():
                times[root].setdefault(case, []).extend(spent)
    print("Voxet of {} x {} x {} float32: ms per call, fewest / median of {} calls".format(
        *SHAPE, args.rounds * args.calls))
    print("{:<30s}".format("") + "".join(" | {:>24s}".format(root[-24:]) for root in roots))
    for case in times[roots[0]]:
        cells = "".join(" | {:>10.3f} / {:>10.3f}".format(
            1e3 * min(times[root][case]), 1e3 * statistics.median(times[root][case])) for root in roots)
        print("{:<30s}{}".format(case, cells))


if __name__ == "__main__":
    main()
