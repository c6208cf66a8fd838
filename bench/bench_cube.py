"""Cube operations against the plain numpy way of doing the same work, on a
400 x 400 x 500 float32 cube (320 MB):

- extract_subset: a strided subset of every property vs numpy slicing + copy;
- get_traces_ln: the trace-number list vs meshgrid + astype + column_stack;
- calc_prop_percentile: five percentiles vs five numpy.percentile calls.

    /usr/bin/python3 bench/bench_cube.py [--size 400 400 500] [--repeat 3]

Prints the median times and the ratio numpy / cube (above 1: the cube is faster).
"""
import argparse

import numpy as np

from bench_support import median_time, use_repository

use_repository()


def make_cube(Cube, shape):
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, nargs=3, default=(400, 400, 500))
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    shape = tuple(args.size)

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
    rows.append(("calc_prop_percentile", median_time(cube.calc_prop_percentile, args.repeat),
                 median_time(numpy_percentiles, args.repeat)))

    print("{:34s} {:>10s} {:>10s} {:>8s}".format("operation", "cube s", "numpy s", "ratio"))
    for name, ours, theirs in rows:
        print("{:34s} {:10.4f} {:10.4f} {:8.2f}".format(name, ours, theirs, theirs / ours))


if __name__ == "__main__":
    main()
