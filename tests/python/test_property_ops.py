"""Property records and colour maps of the companion property operations,
and the point package's defaults and property copy."""
import copy
import types

import numpy as np
import pytest

from korvo.utils.envars import LMT_LST_DELTA
from ravodov.funs import colormaps, property_ops as ops
from ravodov.utils import ATOM_STYLE, copy_property


def dob(key="array1d", name="obj"):
    return types.SimpleNamespace(prop={}, current_property=None, prop_array_key=key,
                                 name=name)


class Cube:
    """Class-level key, as the real data objects carry it."""
    prop_array_key = "array3d"

    def __init__(self):
        self.prop, self.current_property = {}, None


@pytest.mark.parametrize("obj, array", [
    (Cube(), np.arange(24, dtype=np.float32).reshape(2, 3, 4)),
    (dob("array1d"), np.array([3.0, np.nan, -1.0, np.inf, 7.0])),
    (dob("array2d"), np.array([[1, 2], [3, 9]], dtype=np.int16)),
])
def test_record_holds_values_clip_gradient_and_colour_maps(obj, array):
    ops.add_property(obj, "p", array=array)
    rec = obj.prop["p"]
    assert rec[obj.prop_array_key] is array
    finite = array[np.isfinite(array)]
    assert rec["colorClip"] == [float(finite.min()), float(finite.max())]
    assert all(type(v) is float for v in rec["colorClip"])
    assert rec["colorGradient"]["name"] == "grey"
    rgba = rec["colormap"].map(array, mode="float")
    assert rgba.shape == array.shape + (4,) and rgba.dtype == np.float32
    assert np.all((rgba >= 0) & (rgba <= 1))
    lut = rec["colorLut"]
    assert lut.shape == (256, 4) and lut.dtype == np.uint8
    assert lut[0].tolist() == [0, 0, 0, 255] and lut[-1].tolist() == [255, 255, 255, 255]
    from vispy.color import Colormap
    assert isinstance(rec["colormap_vs"], Colormap)


def test_colormap_maps_by_clip_with_mode_by_position_or_keyword():
    obj = dob()
    ops.add_property(obj, "p", array=np.array([0.0, 10.0]), clip=[0, 10])
    cmap = obj.prop["p"]["colormap"]
    values = np.array([-5.0, 0.0, 5.0, 10.0, 20.0, np.nan])
    rgba = cmap.map(values, "float")
    np.testing.assert_array_equal(rgba, cmap.map(values, mode="float"))
    np.testing.assert_allclose(rgba[:, 0], [0, 0, 0.5, 1, 1, 0], atol=1e-6)
    assert rgba[5].tolist() == [0, 0, 0, 0]  # NaN: transparent
    assert cmap.map(values, mode="byte").dtype == np.uint8
    with pytest.raises(ValueError, match="mode"):
        cmap.map(values, mode="qcolor")


def test_constant_values_and_all_nan_give_usable_clips():
    obj = dob()
    ops.add_property(obj, "flat", array=np.full(4, 2.5))
    ops.add_property(obj, "nan", array=np.full(4, np.nan))
    assert obj.prop["flat"]["colorClip"] == [2.5, 2.5]
    assert obj.prop["flat"]["colormap"].map(np.array([2.5])).shape == (1, 4)
    assert obj.prop["nan"]["colorClip"] == [0.0, 1.0]


@pytest.mark.parametrize("save, sign", [(True, -1), (False, 1)])
def test_values_are_stamped_by_save_flag(save, sign):
    obj = dob()
    ops.add_property(obj, "p", array=np.zeros(3), save=save)
    rec = obj.prop["p"]
    assert rec["arrayLST"] - rec["arrayLMT"] == sign * LMT_LST_DELTA


@pytest.mark.parametrize("gradient", ["grey", "viridis", "thermal", "RdBu"])
def test_gradient_by_name(gradient):
    obj = dob()
    ops.add_property(obj, "p", array=np.arange(5.0), gradient=gradient)
    rec = obj.prop["p"]["colorGradient"]
    assert rec["name"] == gradient and rec["ticks"]
    assert copy.deepcopy(rec) == rec  # plain lists: a store can keep it


def test_gradient_record_is_kept_and_drives_all_three_maps():
    red_blue = {"mode": "rgb", "ticks": [[0.0, [255, 0, 0, 255]], [1.0, [0, 0, 255, 255]]]}
    obj = dob()
    ops.add_property(obj, "p", array=np.array([0.0, 1.0]), gradient=red_blue)
    rec = obj.prop["p"]
    assert rec["colorGradient"] is red_blue
    assert rec["colormap"].map(np.array([0.0, 1.0])).tolist() == [[1, 0, 0, 1], [0, 0, 1, 1]]
    assert rec["colorLut"][[0, -1]].tolist() == [[255, 0, 0, 255], [0, 0, 255, 255]]
    np.testing.assert_allclose(np.asarray(rec["colormap_vs"].map(np.array([[0.0], [1.0]]))),
                               [[1, 0, 0, 1], [0, 0, 1, 1]])


@pytest.mark.parametrize("call, error", [
    (lambda o: ops.add_property(o, "p", array=np.zeros(2), gradient="no-such-map"), ValueError),
    (lambda o: ops.add_property(o, "p", array=np.zeros(2), gradient={"ticks": 3}), ValueError),
    (lambda o: ops.add_property(o, "p", array=np.zeros(2), clip=[1]), ValueError),
    (lambda o: ops.add_property(o, "p", array=np.zeros(2), clip=[0, np.nan]), ValueError),
    (lambda o: ops.add_property(o, "q"), ValueError),
    (lambda o: ops.set_clip(o, "p", clip="ab"), ValueError),
    (lambda o: ops.set_gradient(o, "p", gradient=17), TypeError),
    (lambda o: ops.set_clip(o, "missing"), KeyError),
    (lambda o: ops.set_gradient(o, "missing"), KeyError),
    (lambda o: ops.make_colormap(o, "missing"), KeyError),
])
def test_refused_calls_leave_records_as_they_were(call, error):
    obj = dob()
    ops.add_property(obj, "p", array=np.array([1.0, 2.0]))
    before = dict(obj.prop["p"])
    with pytest.raises(error):
        call(obj)
    assert list(obj.prop) == ["p"] and obj.prop["p"] == before


def test_unknown_gradient_names_the_known_ones():
    obj = dob()
    ops.add_property(obj, "p", array=np.array([1.0, 2.0]))
    with pytest.raises(ValueError, match="Unknown colour gradient: 'seismic'") as err:
        ops.set_gradient(obj, "p", gradient="seismic")
    for name in ("grey", "viridis", "hot"):
        assert name in str(err.value)
    for name in colormaps.gradient_names():  # every name offered is accepted
        assert colormaps.gradient_record(name)["name"] == name


def test_clip_and_gradient_changes_reach_the_colour_map():
    obj = dob()
    ops.add_property(obj, "p", array=np.array([0.0, 10.0]))
    ops.set_clip(obj, "p", clip=(0, 20))
    assert obj.prop["p"]["colorClip"] == [0.0, 20.0]
    assert obj.prop["p"]["colormap"].map(np.array([10.0]))[0, 0] == pytest.approx(0.5)
    ops.set_gradient(obj, "p", gradient="viridis")
    assert obj.prop["p"]["colorGradient"]["name"] == "viridis"
    assert obj.prop["p"]["colorLut"][0].tolist() != [0, 0, 0, 255]
    ops.set_clip(obj, "p")  # back to the data range
    assert obj.prop["p"]["colorClip"] == [0.0, 10.0]


def test_readding_keeps_gradient_and_rebuilds_without_array():
    obj = dob()
    values = np.array([1.0, 5.0])
    ops.add_property(obj, "p", array=values, gradient="viridis", clip=[0, 9])
    ops.add_property(obj, "p")
    assert obj.prop["p"]["array1d"] is values and obj.prop["p"]["colorClip"] == [0.0, 9.0]
    ops.add_property(obj, "p", array=np.array([2.0, 3.0]))
    assert obj.prop["p"]["colorGradient"]["name"] == "viridis"
    assert obj.prop["p"]["colorClip"] == [2.0, 3.0]


def test_make_colormap_fills_missing_clip_and_gradient():
    obj = dob()
    obj.prop["p"] = {"array1d": np.array([4.0, 8.0])}
    ops.make_colormap(obj, "p")
    assert obj.prop["p"]["colorClip"] == [4.0, 8.0] and "colorLut" in obj.prop["p"]


@pytest.mark.parametrize("current, kwargs, expected", [
    (None, {"prop_name": "later"}, "later"),  # a name need not exist yet
    ("a", {"prop_name": None}, None),         # a copy of an object without one
    (None, {}, "a"),                           # choose the first
    ("a", {}, "b"),                            # never the one being removed
    ("b", {}, "a"),
])
def test_current_property(current, kwargs, expected):
    obj = dob()
    for name in ("a", "b"):
        ops.add_property(obj, name, array=np.zeros(2))
    obj.current_property = current
    ops.set_current_property(obj, **kwargs)
    assert obj.current_property == expected


def test_choosing_with_only_the_current_property_gives_none():
    obj = dob()
    ops.add_property(obj, "a", array=np.zeros(2))
    obj.current_property = "a"
    ops.set_current_property(obj)
    assert obj.current_property is None


def test_colour_maps_serve_image_visual_and_makeRGBA():
    from pyqtgraph import makeRGBA
    from vispy import scene
    obj = Cube()
    section = np.array([[0.0, 5.0], [10.0, np.nan]], dtype=np.float32)
    ops.add_property(obj, "p", array=section[None])
    rec = obj.prop["p"]
    image = scene.visuals.Image(section, cmap=rec["colormap_vs"], clim=rec["colorClip"])
    assert image.clim == (0.0, 10.0)
    rgba = makeRGBA(np.nan_to_num(section), lut=rec["colorLut"], levels=rec["colorClip"])[0]
    assert rgba.shape == (2, 2, 4) and rgba[0, 0, :3].tolist() == [0, 0, 0]
    assert rgba[1, 0, :3].tolist() == [255, 255, 255]


def test_atom_style_default():
    assert list(ATOM_STYLE) == ["symbol", "size", "coloring", "edge_width",
                                "face_color", "opacity", "colorRGB"]
    r, g, b, a = ATOM_STYLE["face_color"]
    assert all(0 <= v <= 255 for v in (r, g, b, a, ATOM_STYLE["opacity"]))
    assert len(ATOM_STYLE["colorRGB"]) == 3
    assert copy.deepcopy(ATOM_STYLE) == ATOM_STYLE


class Tree:
    def __init__(self, **objects):
        self.object_data, self.shown = objects, []

    def add_object_property(self, dob, prop_name):
        self.shown.append((dob, prop_name))


def point_set(name, n):
    obj = dob(name=name)
    obj.add_property = lambda prop_name, **kw: ops.add_property(obj, prop_name, **kw)
    ops.add_property(obj, "base", array=np.zeros(n))
    return obj


def test_copy_property_between_objects():
    src, dst = point_set("src", 3), point_set("dst", 3)
    ops.add_property(src, "vel", array=np.array([1.0, 2.0, 3.0]), clip=[0, 5],
                     gradient="viridis")
    tree = Tree(src=src, dst=dst)
    copy_property(tree, "src", "vel", "dst", "vel2")
    rec = dst.prop["vel2"]
    np.testing.assert_array_equal(rec["array1d"], [1, 2, 3])
    rec["array1d"][0] = 99
    assert src.prop["vel"]["array1d"][0] == 1
    assert rec["colorClip"] == [0.0, 5.0] and rec["colorGradient"] == src.prop["vel"]["colorGradient"]
    assert tree.shown == [(dst, "vel2")]
    copy_property(tree, "src", "vel", None, "again")  # within the object itself
    assert "again" in src.prop


@pytest.mark.parametrize("args", [("src", "base"), ("src", "base", "src", "base"),
                                  ("src", "base", "short")])
def test_copy_property_refusals_change_nothing(args):
    tree = Tree(src=point_set("src", 3), short=point_set("short", 2))
    with pytest.raises(ValueError):
        copy_property(tree, *args)
    assert list(tree.object_data["short"].prop) == ["base"] and tree.shown == []
