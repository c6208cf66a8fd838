"""Point-set work that grows with the data, natively against the numpy (or
matplotlib) way:

- edits of 10 million float64 vertexes, each call beside one numpy pass
  over the same data, best of alternating rounds: translate_xyz against
  ``xyz += 1.0``, flip_depth against ``xyz[:, 2] *= -1``, set_xyz_range
  against ``xyz.sum()`` (goals: at most 3x); keep_vertexes and
  clip_by_prop_range keeping every vertex, of a point set and of a label set
  (its texts an array), against numpy's boolean-mask copy of the same
  arrays (goal: at most 2x; the percentile refresh is left out);
- polygon crop: 10 million points against a 10,000-vertex polygon, the
  even-odd fallback evaluated in bulk natively against matplotlib's
  contains_points on the same points and polygon (the same crop with each
  method: both cut the vertexes the same way afterwards);
- range clip: the selection of 10 million vertexes by one property's range
  and the compaction of the vertexes and 5 properties, against
  numpy.where of the two comparisons and fancy indexing of every array;
- marker identifiers: the identifier colours of 10 million markers built
  for a pick (the markers' query_in_3d with a scripted canvas) against the
  numpy steps (arange, byte view, division by 255 into float32).

    /usr/bin/python3 bench/bench_point.py [--points 10000000] [--vertices 10000]
                                          [--polygon outline|star] [--repeat 3] [--rounds 5]

Prints the edits' best times side by side with their ratio (below 1: the
call is faster), then the median times and numpy / native of the rest
(above 1: native is faster).
Percentile refreshes and marker visuals are left out of the crop and clip
timings: they are the same in both ways. matplotlib's contains_points tests
every point against every edge: at the default sizes it takes minutes.
"""
import argparse
import statistics
from types import SimpleNamespace

from bench_support import alternating_best, median_time, report_against, use_repository

use_repository()

import numpy as np  # noqa: E402

from korvo_plugins.ravodov import point as point_module  # noqa: E402
from korvo_plugins.ravodov.point import Point  # noqa: E402
from korvo_plugins.ravodov.visual import Markers  # noqa: E402
from korvo_plugins.zedirid.label import Label  # noqa: E402


def median_time_on(fn, make, repeat):
    """Median seconds of ``fn(obj)``, each run on an object from ``make()``
    built untimed (a crop or clip cuts the point set it runs on)."""
    times = []
    for _ in range(repeat):
        obj = make()
        times.append(median_time(lambda: fn(obj), 1))
    return statistics.median(times)


def report(title, native, reference, name):
    print("{:<44s} native {:9.3f} s   {} {:9.3f} s   ratio {:7.2f}".format(
        title, native, name, reference, reference / native))


def bare_point(xyz, props=None, cls=Point):
    """A point set (or set of ``cls``) whose percentile refresh does
    nothing (timed apart)."""
    p = cls("bench")
    p.set_vertexes(xyz)
    for name, values in (props or {}).items():
        p.prop[name] = {"array1d": values}
    p.update_prop_percentiles = lambda name: None
    return p


def bare_label(xyz, props, texts):
    """A label set as bare_point makes a point set, with its texts."""
    lab = bare_point(xyz, props, Label)
    lab.set_labels(texts)
    return lab


def bench_moves(n, rounds):
    rng = np.random.default_rng(1)
    xyz = rng.uniform(-1e3, 1e3, (n, 3))
    p = bare_point(xyz.copy())  # its own vertexes; numpy's pass runs on xyz

    def shift():
        np.add(xyz, 1.0, out=xyz)

    def flip():
        z = xyz[:, 2]
        z *= -1

    print("{:,} float64 vertexes, best of {} alternating rounds".format(n, rounds))
    for title, call, reference_title, reference in (
            ("translate_xyz(ax=1.0)", lambda: p.translate_xyz(ax=1.0), "xyz += 1.0", shift),
            ("flip_depth()", p.flip_depth, "xyz[:, 2] *= -1", flip),
            ("set_xyz_range()", p.set_xyz_range, "xyz.sum()", xyz.sum)):
        ours, theirs = alternating_best([call, reference], rounds)
        report_against(title, ours, reference_title, theirs, goal=3)


def bench_cuts(n, rounds):
    rng = np.random.default_rng(2)
    xyz = rng.uniform(-1e3, 1e3, (n, 3))
    props = {"p{}".format(k): rng.random(n) for k in range(2)}
    texts = np.array(["t{}".format(k) for k in range(1000)])[np.arange(n) % 1000]
    everything = np.ones(n, bool)

    def mask_copy(*arrays):
        return lambda: [a[everything] for a in arrays]

    point_arrays = mask_copy(xyz, *props.values())
    label_arrays = mask_copy(xyz, texts, *props.values())
    for title, make, call, reference_title, reference in (
            ("keep_vertexes(all)", lambda: bare_point(xyz, props), lambda q: q.keep_vertexes(everything),
             "mask copy of xyz and 2 properties", point_arrays),
            ("clip_by_prop_range(p0)", lambda: bare_point(xyz, props), lambda q: q.clip_by_prop_range("p0"),
             "mask copy of xyz and 2 properties", point_arrays),
            ("label set keep_vertexes(all)", lambda: bare_label(xyz, props, texts),
             lambda q: q.keep_vertexes(everything), "mask copy of xyz, texts, 2 properties", label_arrays),
            ("label set clip_by_prop_range(p0)", lambda: bare_label(xyz, props, texts),
             lambda q: q.clip_by_prop_range("p0"), "mask copy of xyz, texts, 2 properties", label_arrays)):
        ours, theirs = alternating_best([(make, call), reference], rounds)
        report_against(title, ours, reference_title, theirs, goal=2)


def make_polygon(rng, m, kind):
    """A digitised outline (a wavy closed line with a little noise), or a
    star whose every vertex has a random radius (a zigzag that a horizontal
    line crosses thousands of times: the hard case)."""
    a = np.linspace(0, 2 * np.pi, m, endpoint=False)
    if kind == "star":
        r = rng.uniform(0.6, 1.0, m)
    else:
        r = 0.8 + 0.15 * np.sin(5 * a) + rng.uniform(-0.005, 0.005, m)
    return np.column_stack((r * np.cos(a), r * np.sin(a)))


def bench_crop(rng, n, m, kind, repeat):
    xyz = np.column_stack((rng.uniform(-1.1, 1.1, (n, 2)), np.zeros(n)))
    polygon = make_polygon(rng, m, kind)

    def crop(method):
        def run(p):
            point_module.point_in_polygon_use_mpltpath = method == "mpl"
            point_module.point_in_polygon_use_shapely = False
            try:
                p.crop_by_polygon(polygon)
            finally:
                point_module.point_in_polygon_use_mpltpath = True
                point_module.point_in_polygon_use_shapely = True
            return p
        return run

    native = median_time_on(crop("ray"), lambda: bare_point(xyz), repeat)
    kept = bare_point(xyz)
    crop("ray")(kept)
    mpl_repeat = 1 if n * m > 1e10 else repeat
    reference = median_time_on(crop("mpl"), lambda: bare_point(xyz), mpl_repeat)
    flags = point_module.mpltpath.Path(polygon).contains_points(xyz[:, :2])
    assert np.array_equal(kept.vertexes["xyz"], xyz[flags]), "the two methods disagree on some points"
    report("crop {:,} points, {:,}-vertex {}".format(n, m, kind), native, reference, "matplotlib")


def bench_clip(rng, n, repeat):
    xyz = rng.random((n, 3)).astype(np.float32)
    props = {"p{}".format(k): rng.random(n) for k in range(5)}
    vmin, vmax = 0.2, 0.8

    def native_clip(p):
        p.clip_by_prop_range("p0", vmin, vmax)

    def numpy_clip():
        values = props["p0"]
        sel = np.where((values >= vmin) & (values <= vmax))
        out = {name: a[sel] for name, a in props.items()}
        return xyz[sel], out

    # Alternated, so that both meet the allocator in the same state.
    native, reference = [], []
    for _ in range(repeat):
        native.append(median_time_on(native_clip, lambda: bare_point(xyz, props), 1))
        reference.append(median_time(numpy_clip, 1))
    native, reference = statistics.median(native), statistics.median(reference)
    report("range clip {:,} points, 5 properties".format(n), native, reference, "numpy")


class Owner:
    """An owner whose 3D markers are the picked ones alone and whose update
    does nothing: only the identifier work is timed."""

    vs3d = {}

    def update_vs3d(self, **kwargs):
        pass

    def print_properties(self, index):
        pass


def bench_identifiers(n, repeat):
    markers = Markers(pos=np.zeros((n, 3), np.float32), face_color=(1, 0, 0, 1))
    markers.host_dob = Owner()
    ids = np.zeros(25, np.uint32)
    ids[12] = n
    canvas = SimpleNamespace(
        transforms=SimpleNamespace(canvas_transform=SimpleNamespace(map=lambda p: (p[0], p[1], 0, 1))),
        render=lambda region, bgcolor=None: ids.view(np.uint8).reshape(5, 5, 4))
    event = SimpleNamespace(pos=(10, 10))

    def numpy_ids():
        count = len(markers._data["a_position"])
        return (np.arange(1, count + 1, dtype=np.uint32).view(np.uint8).reshape(count, 4) / 255).astype(np.float32)

    native = median_time(lambda: markers.query_in_3d(canvas, event), repeat)
    reference = median_time(numpy_ids, repeat)
    report("marker identifiers, {:,} markers".format(n), native, reference, "numpy")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--points", type=int, default=10_000_000)
    parser.add_argument("--vertices", type=int, default=10_000)
    parser.add_argument("--polygon", choices=("outline", "star"), default="outline")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=5, help="alternating rounds of the edits")
    args = parser.parse_args()
    bench_moves(args.points, args.rounds)
    bench_cuts(args.points, args.rounds)
    rng = np.random.default_rng(0)
    bench_clip(rng, args.points, args.repeat)
    bench_identifiers(args.points, args.repeat)
    bench_crop(rng, args.points, args.vertices, args.polygon, args.repeat)


if __name__ == "__main__":
    main()
