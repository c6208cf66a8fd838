"""Polygon crop and property-range clip: the even-odd rule of
ray_tracing_method, its native bulk path giving the same answer for every
point, the crop by each method, the clip's bounds, and refused input."""
import datetime

import numpy as np
import pytest

from korvo_plugins.ravodov import point as point_module
from korvo_plugins.ravodov.point import Point, ray_tracing_method

SQUARE = [(0, 0), (1, 0), (1, 1), (0, 1)]
SQUARE_TABLE = [((0.5, 0.5), True), ((1.5, 0.5), False), ((0.5, 1.5), False), ((0.5, -0.5), False),
                ((0, 0.5), False), ((0.5, 0), False), ((1, 0.5), True), ((0.5, 1), True),
                ((0, 0), False), ((1, 0), False), ((0, 1), False), ((1, 1), True)]
SQUARES = [SQUARE, SQUARE[2:] + SQUARE[:2], SQUARE[::-1], SQUARE[1:] + SQUARE[:1], SQUARE + SQUARE[:1]]
NOTCH = [(0, 0), (3, 0), (3, 3), (2, 3), (2, 1), (1, 1), (1, 3), (0, 3)]
NOTCH_TABLE = [((1.5, 2), False), ((0.5, 2), True), ((2.5, 2), True), ((1.5, 0.5), True)]


@pytest.fixture
def use_ray_tracing(monkeypatch):
    monkeypatch.setattr(point_module, "point_in_polygon_use_mpltpath", False)
    monkeypatch.setattr(point_module, "point_in_polygon_use_shapely", False)


def point_set(xyz, **props):
    p = Point("pts")
    p.set_vertexes(xyz)
    p.add_property("idx", array=np.arange(len(xyz)))
    for name, values in props.items():
        p.add_property(name, array=values)
    return p


@pytest.mark.parametrize("poly", SQUARES)
@pytest.mark.parametrize("xy, inside", SQUARE_TABLE)
def test_rule_on_the_square(poly, xy, inside):
    assert ray_tracing_method(*xy, poly) is inside
    assert ray_tracing_method(x=xy[0], y=xy[1], poly=poly) is inside


@pytest.mark.parametrize("xy, inside", NOTCH_TABLE)
def test_rule_on_the_concave_notch(xy, inside):
    assert ray_tracing_method(xy[0], xy[1], NOTCH) is inside


def test_rule_failures():
    with pytest.raises(IndexError):
        ray_tracing_method(0, 0, [])
    with pytest.raises(ValueError):
        ray_tracing_method(0.5, 0.5, [(0, 0), (1, 0, 2), (1, 1)])
    with pytest.raises(TypeError):
        ray_tracing_method(0.5, 0.5)


def star(rng, m):
    a = np.linspace(0, 2 * np.pi, m, endpoint=False)
    r = rng.uniform(0.3, 1.0, m)
    return np.column_stack((r * np.cos(a), r * np.sin(a)))


def probe_points(rng, poly, n=600, dtype=np.float64):
    """Scattered points plus the polygon's vertices and edge middles."""
    poly = np.asarray(poly, np.float64)
    mids = (poly + np.roll(poly, -1, axis=0)) / 2
    xy = np.vstack((rng.uniform(-1.1, 1.1, (n, 2)), poly, mids))
    return np.column_stack((xy, np.zeros(len(xy)))).astype(dtype)


POLYGON_FORMS = {
    "tuples": lambda p: [tuple(map(float, v)) for v in p],
    "float64": lambda p: np.asarray(p, np.float64),
    "float32": lambda p: np.asarray(p, np.float32),
    "ints": lambda p: [tuple(int(c) for c in np.round(v * 1000)) for v in p],
    "int32": lambda p: np.round(np.asarray(p) * 1000).astype(np.int32),
    "mixed": lambda p: [(np.float32(x), float(y)) for x, y in p],
}


@pytest.mark.parametrize("form", POLYGON_FORMS)
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("m", [3, 11, 150])
def test_bulk_crop_matches_the_rule_per_point(use_ray_tracing, form, dtype, m):
    rng = np.random.default_rng(m)
    base = star(rng, m)
    poly = POLYGON_FORMS[form](base)
    scale = 1000 if form in ("ints", "int32") else 1
    xyz = probe_points(rng, np.asarray(poly, np.float64) / scale, dtype=dtype)
    xyz[:, :2] *= scale
    want = [i for i, (x, y) in enumerate(xyz[:, :2]) if ray_tracing_method(x, y, poly)]
    p = point_set(xyz.copy())
    p.crop_by_polygon(poly)
    assert p.prop["idx"]["array1d"].tolist() == want
    assert 0 < len(want) < len(xyz)


def test_replaced_rule_is_called_per_point(use_ray_tracing, monkeypatch):
    calls = []

    def outside_left_half(x, y, poly):
        calls.append((x, y, poly))
        return x > 0.5

    monkeypatch.setattr(point_module, "ray_tracing_method", outside_left_half)
    xyz = np.array([[0.2, 0.5, 0], [0.8, 0.5, 0], [0.9, 0.1, 0]])
    p = point_set(xyz)
    p.crop_by_polygon(SQUARE)
    assert len(calls) == 3 and all(c[2] is SQUARE for c in calls)
    assert p.prop["idx"]["array1d"].tolist() == [1, 2]


@pytest.mark.parametrize("method", ["mpl", "shapely", "ray"])
@pytest.mark.parametrize("polygon, kept", [
    ([(-1, -1), (10, -1), (10, 10), (-1, 10)], [0, 1, 2, 3]),
    ([(0.5, 0.5), (3, 0.5), (3, 3), (0.5, 3)], [2, 3]),
    ([(100, 100), (101, 100), (101, 101)], []),
])
def test_crop_keeps_all_some_none(monkeypatch, method, polygon, kept):
    monkeypatch.setattr(point_module, "point_in_polygon_use_mpltpath", method == "mpl")
    monkeypatch.setattr(point_module, "point_in_polygon_use_shapely", method == "shapely")
    xyz = np.array([[0, 0, -1], [0.2, 5, -2], [1, 1, -3], [2, 2.5, -4]], np.float32)
    p = point_set(xyz, depth=-xyz[:, 2].astype(float))
    p.set_xyz_range()
    rng, stamps, clip = p.xyz_range, dict(p.vertexes), list(p.prop["depth"]["colorClip"])
    p.make_vs3d()
    p.make_vs2d()
    p.crop_by_polygon(polygon)
    np.testing.assert_array_equal(p.vertexes["xyz"], xyz[kept])
    assert p.prop["idx"]["array1d"].tolist() == kept
    np.testing.assert_array_equal(p.prop["depth"]["array1d"], -xyz[kept, 2])
    expected = np.percentile(-xyz[kept, 2], [0, 10, 50, 90, 100]) if kept else np.full(5, np.nan)
    np.testing.assert_array_equal(p.prop["depth"]["arrayPercentiles"], expected)
    assert p.xyz_range is rng and p.prop["depth"]["colorClip"] == clip
    assert p.vertexes["xyzLMT"] == stamps["xyzLMT"] and p.vertexes["xyzLST"] == stamps["xyzLST"]
    assert len(p.vs3d["viewer"]._data) == len(p.vs2d["viewer"]._data) == len(kept)


@pytest.mark.parametrize("polygon", [
    [(0, 0), (1, 1)],
    [],
    [(0, 0), (1, 0), ("a", 1)],
    [(0, 0), (1, 0), (1, None)],
    [(0, 0), (1, 0), (1, 1, 1)],
    [(0, 0), (1, 0), 5],
])
def test_bad_polygons_change_nothing(polygon):
    xyz = np.array([[0.5, 0.5, 0.0], [2.0, 2.0, 0.0]])
    p = point_set(xyz)
    with pytest.raises(ValueError, match="[Pp]olygon"):
        p.crop_by_polygon(polygon)
    assert p.vertexes["xyz"] is xyz and len(p.prop["idx"]["array1d"]) == 2


def test_crop_and_clip_need_vertexes_and_fitting_properties():
    p = Point("empty")
    with pytest.raises(TypeError):
        p.crop_by_polygon(SQUARE)
    xyz = np.array([[0.5, 0.5, 0.0], [2.0, 2.0, 0.0]])
    p = point_set(xyz, v=np.array([1.0, 2.0]))
    p.prop["v"]["array1d"] = np.array([1.0, 2.0, 3.0])      # set behind the point set's back
    for cut in (lambda: p.crop_by_polygon(SQUARE), lambda: p.clip_by_prop_range("idx", 0, 0)):
        with pytest.raises(ValueError, match="2 vertexes"):
            cut()
        assert p.vertexes["xyz"] is xyz and len(p.prop["idx"]["array1d"]) == 2


# --- property-range clip ----------------------------------------------------

@pytest.mark.parametrize("vmin, vmax, kept", [
    (None, None, [0, 1, 2, 4, 5]),   # NaN (index 3) lies outside every range
    (2.0, None, [1, 2, 4]),
    (None, 2.0, [0, 1, 5]),
    (1.0, 3.0, [0, 1, 2, 5]),        # both bounds kept
    (3.0, 1.0, []),
    (np.nan, 3.0, []),
    (100, None, []),
])
def test_clip_bounds(vmin, vmax, kept):
    v = np.array([1.0, 2.0, 3.0, np.nan, 7.0, 1.0])
    p = point_set(np.arange(18, dtype=np.float32).reshape(6, 3), v=v)
    p.clip_by_prop_range("v", vmin, vmax)
    assert p.prop["idx"]["array1d"].tolist() == kept
    np.testing.assert_array_equal(p.prop["v"]["array1d"], v[kept])
    np.testing.assert_array_equal(p.vertexes["xyz"], np.arange(18, dtype=np.float32).reshape(6, 3)[kept])


def test_clip_unknown_name_and_all_nan_and_empty():
    p = point_set(np.zeros((3, 3)), v=np.full(3, np.nan))
    with pytest.raises(KeyError):
        p.clip_by_prop_range("w")
    assert len(p.vertexes["xyz"]) == 3
    with pytest.warns(RuntimeWarning):
        p.clip_by_prop_range("v")
    assert len(p.vertexes["xyz"]) == 0
    p.clip_by_prop_range("v")          # nothing left: nothing to do
    assert p.prop["idx"]["array1d"].shape == (0,)


@pytest.mark.parametrize("values, vmin, vmax", [
    (np.float32([0.1, 0.2, 0.30000001, 0.3, 1e30]), 0.1, 0.3),
    (np.float32([0.1, 0.2, 0.3]), np.float64(0.1), np.float32(0.3)),
    (np.float32([1, 2, 3]), 1e300, None),
    (np.array([1, 2, 3, 4], np.int32), 1.5, 3),
    (np.array([2 ** 53 + 1, 2 ** 53, 5], np.int64), 0, 2 ** 53),
    (np.array([2 ** 53 + 1, 2 ** 53, 5], np.int64), 0.0, float(2 ** 53)),
    (np.array([1, 2, 3], np.uint8), -1, 2),
    (np.array([1.5, 2.5, 3.5])[::-1], 2, 3.5),
    (np.array([True, False, True]), 1, 1),
])
def test_clip_selection_compares_as_numpy(values, vmin, vmax):
    ref = values.copy()
    lo = np.amin(ref) if vmin is None else vmin
    hi = np.amax(ref) if vmax is None else vmax
    want = np.where((ref >= lo) & (ref <= hi))[0].tolist()
    p = point_set(np.zeros((len(values), 3)), v=values)
    p.clip_by_prop_range("v", vmin, vmax)
    assert p.prop["idx"]["array1d"].tolist() == want


def test_cut_keeps_every_kind_of_property_array():
    n = 5
    props = {"f4": np.arange(n, dtype=np.float32), "strided": np.arange(2 * n, dtype=np.float64)[::2],
             "objects": np.array([1, 2.5, 3, 4, 5], dtype=object),
             "pairs": np.arange(2 * n).reshape(n, 2), "fortran": np.asfortranarray(np.arange(3 * n).reshape(n, 3)),
             "big": np.arange(n, dtype=">i8")}
    p = point_set(np.arange(3 * n, dtype=np.float64).reshape(n, 3), **props)
    mask_values = np.array([1, 0, 1, 1, 0])
    p.add_property("m", array=mask_values)
    p.clip_by_prop_range("m", 1, 1)
    for name, values in props.items():
        got = p.prop[name]["array1d"]
        np.testing.assert_array_equal(got, values[[0, 2, 3]])
        assert got.dtype == values.dtype
    np.testing.assert_array_equal(p.vertexes["xyz"], np.arange(3 * n, dtype=np.float64).reshape(n, 3)[[0, 2, 3]])


@pytest.mark.parametrize("odd", [np.array(["w-0", "w-1", "w-2", "w-3"]),
                                 np.array([(i, 0.5 * i) for i in range(4)], dtype=[("n", "i4"), ("v", "f8")])])
@pytest.mark.parametrize("cut", [lambda p: p.crop_by_polygon([(-1, -1), (1.5, -1), (1.5, 1.5), (-1, 1.5)]),
                                 lambda p: p.clip_by_prop_range("idx", 0, 1)])
def test_cut_with_a_text_or_record_property(cut, odd):
    xyz = np.array([[0, 0, 0], [1, 1, 0], [2, 2, 0], [3, 3, 0]], np.float64)
    p = point_set(xyz, odd=odd, depth=np.arange(4.0))
    cut(p)
    np.testing.assert_array_equal(p.vertexes["xyz"], xyz[:2])
    np.testing.assert_array_equal(p.prop["odd"]["array1d"], odd[:2])
    assert p.prop["idx"]["array1d"].tolist() == [0, 1]
    np.testing.assert_array_equal(p.prop["depth"]["arrayPercentiles"], np.percentile([0.0, 1.0], [0, 10, 50, 90, 100]))
    assert np.isnan(p.prop["odd"]["arrayPercentiles"]).all()    # no number to rank


def test_keep_vertexes_refuses_bad_selections():
    p = point_set(np.zeros((3, 3)))
    for bad in (np.ones(2, bool), np.ones(3, int), [True, True, True], np.ones((3, 1), bool)):
        with pytest.raises(ValueError):
            p.keep_vertexes(bad)
    assert len(p.vertexes["xyz"]) == 3
