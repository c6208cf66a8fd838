"""What the Python benchmarks share: the repository's folders on sys.path
as the host and the tests have them (repository root, plug-in directory,
host stand-in; the test helpers on request), one Qt binding, and timers.

Run a benchmark as a script (``/usr/bin/python3 bench/bench_cube.py``): its
own folder is then first on sys.path, so ``import bench_support`` finds this."""
import os
import statistics
import sys
import time
import timeit

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def use_repository(tests=False):
    """Put the repository's folders first on sys.path (the test helpers of
    tests/python too with ``tests``) and pin the Qt binding."""
    folders = [ROOT, os.path.join(ROOT, "korvo_plugins"), os.path.join(ROOT, "host")]
    if tests:
        folders.append(os.path.join(ROOT, "tests", "python"))
    sys.path[:0] = [folder for folder in folders if folder not in sys.path]
    os.environ.setdefault("QT_API", "pyqt5")


def median_time(fn, repeat):
    """Median seconds of ``repeat`` calls of ``fn()``."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def best_time(fn, repeat=5):
    """Fewest seconds of ``repeat`` calls of ``fn()``."""
    return min(timeit.repeat(fn, number=1, repeat=repeat))
