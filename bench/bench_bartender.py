"""The cube menu's surface tools on a 500 x 500 x 1000 cube: a property
interpolated between three gridded surfaces and a mask below one of them.

For each tool:
- serial: the menu handler with one thread (`cube_prop_line` / `mask_line`
  per inline, native kernels), float64;
- numpy: a plain numpy implementation of the same per-inline rule, called
  inline after inline into a float64 array;
- parallel: the menu handler with --jobs threads (joblib's default backend,
  worker processes), float32.

    /usr/bin/python3 bench/bench_bartender.py [--size 500 500 1000] [--jobs 8]

Prints the times, numpy / serial (above 1: native is faster), serial /
parallel, and the parallel overhead: the parallel time beyond a perfect
split of the serial work over the jobs. The handlers run against a data
tree and a cube stand-in that only keeps the property, so the times are the
tools' own (no percentiles or colour maps of a real cube). Needs about 4 GB
of memory at the default size.
"""
import argparse
import time
from types import SimpleNamespace

import numpy as np

from bench_support import use_repository

use_repository()

SHIFT = 4000000.0


class BenchCube:
    """What the surface tools use of a cube: its volume index and a place for the property."""

    def __init__(self, shape, dz=4.0):
        nil, nxl, ndp = shape
        self.name = "bench"
        self.prop = {}
        self.dict_vidx = {"IL_AMNT": nil, "XL_AMNT": nxl, "DP_AMNT": ndp,
                          "DP_FRST": 0.0, "DP_LAST": dz * (ndp - 1), "DP_NCRT": dz}

    def add_property(self, prop_name, array=None):
        self.prop[prop_name] = {"array3d": array}


class Tree:
    def __init__(self, objects):
        self.object_data = {dob.name: dob for dob in objects}
        self.main = SimpleNamespace(progress_bar=SimpleNamespace(setRange=lambda *a: None,
                                                                 setValue=lambda *a: None))

    def add_object_property(self, dob, prop_name):
        pass


def make_surfaces(shape, depth_span):
    """Three undulating, non-crossing surfaces with one property "amp"."""
    nil, nxl, _ = shape
    i, j = np.meshgrid(np.arange(nil), np.arange(nxl), indexing="ij")
    wave = 40.0 * np.sin(i / 37.0) * np.cos(j / 23.0)
    surfaces = []
    for k, (frac, amp) in enumerate(((0.2, 1500.0), (0.45, 2200.0), (0.8, 3400.0))):
        depth = frac * depth_span + (k + 1) * wave
        values = amp + 100.0 * np.cos(i / 11.0 + k) + 50.0 * np.sin(j / 13.0)
        surfaces.append(SimpleNamespace(name="s{}".format(k), gridz={"array": depth},
                                        prop={"amp": {"array2d": values}}))
    return surfaces


# ---------------------------------------------------- the same rules in numpy

def prop_line_numpy(i, NXL, NDP, DP, depth_arrays, prop_arrays):
    d = np.stack([a[i, :NXL] for a in depth_arrays], axis=1)  # (NXL, entries)
    v = np.stack([a[i, :NXL] for a in prop_arrays], axis=1)
    z = DP[:NDP]
    # The walk stops at the first entry below the top one that is not above the sample.
    below = d[:, None, 1:] >= z[None, :, None]
    if not below[:, :, -1].all():
        raise IndexError("Bottom layer depth is too small.")
    top = np.argmax(below, axis=2)  # (NXL, NDP)
    top_z = np.take_along_axis(d, top, axis=1)
    bot_z = np.take_along_axis(d, top + 1, axis=1)
    top_v = np.take_along_axis(v, top, axis=1)
    bot_v = np.take_along_axis(v, top + 1, axis=1)
    thick = bot_z - top_z
    with np.errstate(divide="ignore", invalid="ignore"):
        weight = np.where(thick > 1, (z[None, :] - top_z) / thick, 0.0)
    return top_v + (bot_v - top_v) * weight


def mask_line_numpy(i, NXL, NDP, DP, depth_array):
    z = DP[:NDP]
    if np.any(z < 0) and np.all(z <= 0):
        z = -z
    below = z[None, :] > np.abs(depth_array[i, :NXL])[:, None]
    return np.maximum.accumulate(below, axis=1).astype(np.float64)


def widened_lists(surfaces, prop_name):
    ordered = sorted(surfaces, key=lambda s: abs(s.gridz["array"][0, 0]))
    depths = [np.abs(s.gridz["array"]) for s in ordered]
    props = [s.prop[prop_name]["array2d"] for s in ordered]
    return [depths[0] - SHIFT] + depths + [depths[-1] + SHIFT], [props[0]] + props + [props[-1]]


def per_inline_numpy(fn, shape, *args):
    out = np.zeros(shape)
    for i in range(shape[0]):
        out[i] = fn(i, shape[1], shape[2], *args)
    return out


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def report(title, t_serial, t_numpy, t_parallel, jobs):
    ideal = t_serial / jobs
    return "\n".join([
        title,
        "  serial native (1 thread, float64)  {:8.2f} s".format(t_serial),
        "  numpy per inline (float64)         {:8.2f} s   numpy / serial = {:.1f}".format(
            t_numpy, t_numpy / t_serial),
        "  parallel ({} jobs, float32)         {:8.2f} s   serial / parallel = {:.2f}".format(
            jobs, t_parallel, t_serial / t_parallel),
        "  parallel overhead: {:.2f} s beyond a perfect split ({:.2f} s), {:.0f}% of the parallel time".format(
            t_parallel - ideal, ideal, 100.0 * (t_parallel - ideal) / t_parallel),
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, nargs=3, default=(500, 500, 1000))
    parser.add_argument("--jobs", type=int, default=8)
    args = parser.parse_args()
    shape = tuple(args.size)

    import logging
    logging.getLogger("korvo").setLevel(logging.WARNING)  # one "Done IL" line per inline otherwise
    from korvo_plugins.vevoza.bartender import Bartender

    cube = BenchCube(shape)
    surfaces = make_surfaces(shape, cube.dict_vidx["DP_LAST"])
    bt = Bartender(Tree([cube] + surfaces))
    names = ", ".join(s.name for s in surfaces)
    DP = np.linspace(cube.dict_vidx["DP_FRST"], cube.dict_vidx["DP_LAST"], shape[2])
    lines = ["cube {} x {} x {} ({} samples), three surfaces, {} jobs".format(*shape, np.prod(shape), args.jobs)]

    # property between three surfaces
    t_serial, _ = timed(lambda: bt.prop_from_gsurf_worker("bench", names, "amp", 1))
    serial = cube.prop.pop("amp")["array3d"]
    depth_arrays, prop_arrays = widened_lists(surfaces, "amp")
    t_numpy, reference = timed(lambda: per_inline_numpy(prop_line_numpy, shape, DP, depth_arrays, prop_arrays))
    np.testing.assert_allclose(serial, reference, rtol=1e-12, atol=1e-9)
    del reference
    t_parallel, _ = timed(lambda: bt.prop_from_gsurf_worker("bench", names, "amp", args.jobs))
    np.testing.assert_allclose(cube.prop.pop("amp")["array3d"], serial, rtol=1e-6)
    del serial
    lines.append(report("property from three surfaces", t_serial, t_numpy, t_parallel, args.jobs))

    # mask below the middle surface
    t_serial, _ = timed(lambda: bt.mask_by_gsurf_worker("bench", "s1", "below", 1))
    serial = cube.prop.pop("below")["array3d"]
    depth = np.abs(surfaces[1].gridz["array"])
    t_numpy, reference = timed(lambda: per_inline_numpy(mask_line_numpy, shape, DP, depth))
    np.testing.assert_array_equal(serial, reference)
    del reference
    t_parallel, _ = timed(lambda: bt.mask_by_gsurf_worker("bench", "s1", "below", args.jobs))
    np.testing.assert_array_equal(cube.prop.pop("below")["array3d"], serial)
    del serial
    lines.append(report("mask below a surface", t_serial, t_numpy, t_parallel, args.jobs))
    print("\n".join(lines))  # after the worker processes' own log lines


if __name__ == "__main__":
    main()
