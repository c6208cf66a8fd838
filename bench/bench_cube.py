"""Cube operations against the plain numpy way of doing the same work, on a
400 x 400 x 500 float32 cube (320 MB):

- extract_subset: a strided subset of every property vs numpy slicing + copy;
- get_traces_ln: the trace-number list vs meshgrid + astype + column_stack;
- calc_prop_percentile: five percentiles vs five numpy.percentile calls, also
  the peak memory either takes beyond the input, as a fraction of the input.

    /usr/bin/python3 bench/bench_cube.py [--size 400 400 500] [--repeat 3]

Prints the median times and the ratio numpy / cube (above 1: the cube is
faster); for the percentiles the best and median ratio of paired runs too.
"""
import argparse
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

from bench_support import make_cube, median_time, use_repository

use_repository()


def _status_kb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def peak_extra_bytes(fn):
    """Peak resident memory during ``fn()`` beyond what the process held
    before it: the kernel's high-water mark reset just before the call (or,
    where that is refused, the resident size sampled every millisecond)."""
    before = _status_kb("VmRSS")
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
    except OSError:
        peak, done = [before], threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], _status_kb("VmRSS"))
                time.sleep(0.001)

        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            fn()
        finally:
            done.set()
            sampler.join()
        return max(0, peak[0] - before) * 1024
    fn()
    return max(0, _status_kb("VmHWM") - before) * 1024


def paired_ratios(ours, theirs, repeat):
    """Times of ``repeat`` back-to-back pairs, and the ratio theirs / ours of each pair."""
    pairs = []
    for _ in range(repeat):
        start = time.perf_counter()
        ours()
        middle = time.perf_counter()
        theirs()
        pairs.append((middle - start, time.perf_counter() - middle))
    return pairs, [t / o for o, t in pairs]


def peak_memory(shape):
    """The peak extra bytes of one calc_prop_percentile and of numpy's five
    percentiles, measured first thing in a fresh process: memory that an
    earlier call freed but the allocator kept would hide them."""
    from korvo_plugins.vevoza.cube import Cube
    from korvo.utils.logger import logger
    logger.setLevel("WARNING")
    cube, values = make_cube(Cube, shape)
    ours = peak_extra_bytes(cube.calc_prop_percentile)
    theirs = peak_extra_bytes(lambda: [np.percentile(values, p) for p in (0, 10, 50, 90, 100)])
    print(ours, theirs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, nargs=3, default=(400, 400, 500))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--peak-memory", action="store_true",
                        help="only print the peak extra bytes of the cube's percentiles, then numpy's")
    args = parser.parse_args()
    shape = tuple(args.size)
    if args.peak_memory:
        peak_memory(shape)
        return

    from korvo_plugins.vevoza.cube import Cube
    from korvo.utils.logger import logger
    logger.setLevel("WARNING")  # no progress lines between the figures
    cube, values = make_cube(Cube, shape)
    vidx = cube.dict_vidx
    print("cube {} float32, {:.0f} MB".format(shape, values.nbytes / 2 ** 20))

    # every second inline and crossline, every depth from the 10th on
    sub = dict(vidx, IL_FRST=vidx["IL_FRST"], IL_NCRT=2, XL_NCRT=2,
               DP_FRST=vidx["DP_FRST"] + 10 * vidx["DP_NCRT"])
    rows = []

    def numpy_subset():
        return values[0::2, 0::2, 10:].copy()

    got = cube.extract_subset(sub)[0]
    assert np.array_equal(next(iter(got.values())), numpy_subset())
    del got
    rows.append(("extract_subset (half the lines)", median_time(lambda: cube.extract_subset(sub), args.repeat),
                 median_time(numpy_subset, args.repeat)))
    rows.append(("extract_subset (whole cube)", median_time(lambda: cube.extract_subset(vidx), args.repeat),
                 median_time(lambda: values[0::1, 0::1, 0::1].copy(), args.repeat)))

    def cube_traces():
        if hasattr(cube, "traces_ln"):
            del cube.traces_ln
        return cube.get_traces_ln()

    def numpy_traces():
        il = vidx["IL_FRST"] + vidx["IL_NCRT"] * np.arange(vidx["IL_AMNT"], dtype=np.float64)
        xl = vidx["XL_FRST"] + vidx["XL_NCRT"] * np.arange(vidx["XL_AMNT"], dtype=np.float64)
        gi, gx = np.meshgrid(il, xl, indexing="ij")
        return np.column_stack((gi.ravel().astype(np.int32), gx.ravel().astype(np.int32)))

    assert np.array_equal(cube_traces(), numpy_traces())
    rows.append(("get_traces_ln", median_time(cube_traces, max(args.repeat, 20)),
                 median_time(numpy_traces, max(args.repeat, 20))))

    def numpy_percentiles():
        return [np.percentile(values, p) for p in (0, 10, 50, 90, 100)]

    cube.calc_prop_percentile()
    assert cube.prop[cube.current_property or next(iter(cube.prop))]["arrayPercentiles"] == numpy_percentiles()
    pairs, ratios = paired_ratios(cube.calc_prop_percentile, numpy_percentiles, args.repeat)
    rows.append(("calc_prop_percentile", statistics.median(o for o, _ in pairs),
                 statistics.median(t for _, t in pairs)))
    ours_extra, numpy_extra = (int(b) for b in subprocess.run(
        [sys.executable, __file__, "--peak-memory", "--size", *map(str, shape)],
        check=True, capture_output=True, text=True).stdout.split())

    print("{:34s} {:>10s} {:>10s} {:>8s}".format("operation", "cube s", "numpy s", "ratio"))
    for name, ours, theirs in rows:
        print("{:34s} {:10.4f} {:10.4f} {:8.2f}".format(name, ours, theirs, theirs / ours))
    print("calc_prop_percentile vs numpy over {} paired runs: ratio best {:.1f}, median {:.1f}".format(
        len(ratios), max(ratios), statistics.median(ratios)))
    print("calc_prop_percentile peak memory beyond the input: {:.1f} MB = {:.1%} of the input "
          "(numpy.percentile: {:.1f} MB = {:.0%})".format(ours_extra / 2 ** 20, ours_extra / values.nbytes,
                                                       numpy_extra / 2 ** 20, numpy_extra / values.nbytes))


if __name__ == "__main__":
    main()
