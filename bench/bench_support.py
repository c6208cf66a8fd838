"""What the Python benchmarks share: the repository's folders on sys.path
as the host and the tests have them (repository root, plug-in directory,
host stand-in; the test helpers on request), one Qt binding, timers and a
cube to time.

Run a benchmark as a script (``/usr/bin/python3 bench/bench_cube.py``): its
own folder is then first on sys.path, so ``import bench_support`` finds this."""
import os
import statistics
import sys
import time
import timeit

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def use_repository(tests=False, root=ROOT):
    """Put the folders of the repository at ``root`` (this one by default)
    first on sys.path (the test helpers of tests/python too with ``tests``)
    and pin the Qt binding."""
    folders = [root, os.path.join(root, "korvo_plugins"), os.path.join(root, "host")]
    if tests:
        folders.append(os.path.join(root, "tests", "python"))
    sys.path[:0] = [folder for folder in folders if folder not in sys.path]
    os.environ.setdefault("QT_API", "pyqt5")


def make_cube(Cube, shape):
    """(cube, its float32 samples): a cube of ``Cube`` with one property of
    normal random samples on a survey of unit lines, (inline, crossline,
    depth) counts ``shape``, depths from 0 by 4."""
    from korvo_plugins.dezirezo.survey import Survey
    survey = Survey("bench")
    survey.set_geometry({"P1_CRSX": 0.0, "P1_CRSY": 0.0, "P1_ILNO": 1, "P1_XLNO": 1,
                         "P2_CRSX": 12.5 * shape[1], "P2_CRSY": 0.0, "P2_XLNO": 1 + shape[1],
                         "P3_CRSX": 0.0, "P3_CRSY": 25.0 * shape[0], "P3_ILNO": 1 + shape[0]})
    survey.initialize()
    vidx = {"IL_FRST": 1, "IL_LAST": shape[0], "IL_NCRT": 1, "IL_AMNT": shape[0],
            "XL_FRST": 1, "XL_LAST": shape[1], "XL_NCRT": 1, "XL_AMNT": shape[1],
            "DP_FRST": 0.0, "DP_LAST": 4.0 * (shape[2] - 1), "DP_NCRT": 4.0, "DP_AMNT": shape[2]}
    values = np.random.default_rng(1).standard_normal(shape, dtype=np.float32)
    cube = Cube("bench")
    cube.make_from_vidx(vidx, survey, values)
    return cube, values


def fsync(path):
    """Flush the file at ``path`` to its disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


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


def alternating_best(sides, rounds=5):
    """Fewest seconds of each side over ``rounds`` rounds, as a list in the
    order of ``sides``. A side is ``fn`` or ``(make, fn)``: ``make()``, run
    untimed before each call, builds what ``fn`` takes. Every round runs each
    side once; the sides take turns at going first, so that both meet the
    caches, the allocator and the machine's load alike."""
    sides = [side if isinstance(side, tuple) else (None, side) for side in sides]
    best = [float("inf")] * len(sides)
    for r in range(rounds):
        order = list(range(len(sides)))
        if r % 2:
            order.reverse()
        for k in order:
            make, fn = sides[k]
            args = (make(),) if make else ()
            start = time.perf_counter()
            fn(*args)
            best[k] = min(best[k], time.perf_counter() - start)
            del args
    return best


def report_against(title, ours, reference_title, reference, goal=None):
    """One line: a call and its numpy pass side by side, their ratio and,
    with ``goal``, whether the ratio is at most that."""
    ratio = ours / reference
    verdict = "" if goal is None else "  goal <= {:g}x {}".format(goal, "ok" if ratio <= goal else "MISSED")
    print("{:<36s} {:8.4f} s | {:<38s} {:8.4f} s | {:5.2f}x{}".format(
        title, ours, reference_title, reference, ratio, verdict))
