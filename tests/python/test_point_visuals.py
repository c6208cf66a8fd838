"""Marker style and marker visuals of a point set: style to marker values,
visuals per viewer, recolouring, and every visual still showing the colours
of its own vertexes after moves, flips, crops and clips."""
import logging

import numpy as np
import pytest

from marker_symbols import marker_symbol
from korvo_plugins.ravodov import point as point_module
from korvo_plugins.ravodov.point import Point

XYZ = np.array([[0, 0, -1], [4, 0, -2], [4, 4, -3], [0, 4, -4], [2, 2, -5], [9, 9, -6]], np.float32)


@pytest.fixture
def pts():
    p = Point("wells")
    p.set_vertexes(XYZ.copy())
    p.add_property("depth", array=-XYZ[:, 2].astype(float))
    p.add_property("rank", array=np.arange(len(XYZ)))
    p.set_current_property(prop_name="depth")
    return p


def test_one_colour_style():
    p = Point("a")
    p.atom_style.update(face_color=(255, 0, 0, 10), opacity=128, coloring=1.0, symbol="square", size=7,
                        edge_width=1)
    assert p.prepare_atom_style() == ("square", 7, [1.0, 0.0, 0.0, 128 / 255], 1)


def test_property_colouring_style(pts):
    pts.atom_style["coloring"] = 2
    colour = pts.prepare_atom_style()[2]
    np.testing.assert_array_equal(colour, pts.prop["depth"]["colormap"].map(pts.prop["depth"]["array1d"]))
    pts.current_property = None
    with pytest.raises(KeyError):
        pts.prepare_atom_style()


@pytest.mark.parametrize("change, error, text", [
    ({"face_color": (1, 2, 3)}, ValueError, "not enough values to unpack (expected 4, got 3)"),
    ({"face_color": (1, 2, 3, 4, 5)}, ValueError, "too many values to unpack (expected 4)"),
])
def test_bad_style_records(change, error, text):
    p = Point("a")
    p.atom_style.update(change)
    with pytest.raises(error) as err:
        p.prepare_atom_style()
    assert str(err.value) == text
    q = Point("b")
    del q.atom_style["opacity"]
    with pytest.raises(KeyError):
        q.prepare_atom_style()


def test_get_tuple_atom():
    style = {"size": 3, "symbol": "o", "coloring": 0, "colorRGB": (10, 20, 30), "opacity": 200}
    assert Point.get_tuple_atom(style) == (3, "o", 0, 10, 20, 30, 200)
    with pytest.raises(ValueError):
        Point.get_tuple_atom(dict(style, colorRGB=(1, 2)))


def test_make_markers(pts, caplog):
    m3, m2 = pts.make_markers(), pts.make_markers(dim=2)
    assert (m3.queryable_in_3d, m2.queryable_in_3d) == (True, False)
    assert m3.host_dob is pts and m2.host_dob is pts
    np.testing.assert_array_equal(m3._data["a_position"], XYZ)
    np.testing.assert_array_equal(m2._data["a_position"][:, :2], XYZ[:, :2])
    assert not m2._data["a_position"][:, 2].any()
    with pytest.raises(UnboundLocalError, match="local variable 'pos' referenced before assignment"):
        pts.make_markers(dim=1)
    assert "Unknown dimension" in caplog.messages
    with pytest.raises(TypeError):
        Point("empty").make_markers(dim=2)


def test_visuals_per_viewer(pts):
    pts.make_vs3d()
    first = pts.vs3d["viewer"]
    pts.make_vs3d()
    pts.make_vs3d("second")
    pts.make_vs2d("map")
    assert list(pts.vs3d) == ["viewer", "second"] and pts.vs3d["viewer"] is not first
    assert list(pts.vs2d) == ["map"]
    with pytest.raises(UnboundLocalError):
        pts.make_markers(dim=4)
    assert list(pts.vs3d) == ["viewer", "second"]
    order = []
    for name, v in pts.vs3d.items():
        v.easy_update = lambda _n=name, **kw: order.append(_n)
    pts.update_vs3d(pos=XYZ)
    assert order == ["viewer", "second"]
    with pytest.raises(TypeError):
        pts.update_vs3d(XYZ)
    Point("none").update_vs2d(pos=XYZ)     # no visuals: nothing to do


def shown(p):
    p.make_vs3d()
    p.make_vs3d("other")
    p.make_vs2d()
    return [p.vs3d["viewer"], p.vs3d["other"], p.vs2d["viewer"]]


@pytest.mark.parametrize("flags, recoloured", [((True, True), 3), ((False, True), 2), ((True, False), 1)])
def test_update_plots_by_prop(pts, flags, recoloured):
    visuals = shown(pts)
    pts.update_plots_by_prop(*flags)
    colours = pts.prop["depth"]["colormap"].map(pts.prop["depth"]["array1d"])
    which = [flags[1], flags[1], flags[0]]
    for v, hit in zip(visuals, which):
        for field in ("a_bg_color", "a_fg_color"):
            assert np.array_equal(v._data[field], colours) == hit
    assert sum(which) == recoloured


def test_update_plots_by_prop_without_flags_still_looks_up(pts):
    shown(pts)
    pts.update_plots_by_prop(False, False)
    pts.current_property = "nope"
    with pytest.raises(KeyError):
        pts.update_plots_by_prop(False, False)


def test_style_update_reaches_every_visual(pts):
    visuals = shown(pts)
    pts.set_atom_style({"symbol": "square", "size": 9, "coloring": 1, "edge_width": 2,
                        "face_color": (0, 255, 0, 0), "opacity": 255, "colorRGB": (0, 0, 0)},
                       update_plots=True)
    for v in visuals:
        assert marker_symbol(v) == "square" and set(v._data["a_size"]) == {9} and set(v._data["a_edgewidth"]) == {2}
        np.testing.assert_array_equal(v._data["a_bg_color"], np.tile(np.float32([0, 1, 0, 1]), (len(XYZ), 1)))


# --- colours per vertex survive every edit --------------------------------

def colours_of(p, kept):
    return p.prop["depth"]["colormap"].map(-XYZ[kept, 2].astype(float))


def polygon_flags(method):
    def crop(p, monkeypatch):
        monkeypatch.setattr(point_module, "point_in_polygon_use_mpltpath", method == "mpl")
        monkeypatch.setattr(point_module, "point_in_polygon_use_shapely", method == "shapely")
        p.crop_by_polygon([(-1, -1), (5, -1), (5, 5), (-1, 5)])
    return crop


@pytest.mark.parametrize("edit, kept", [
    (lambda p, mp: p.translate_xyz(1, 2, 0, 2, 1, 1), range(6)),
    (lambda p, mp: p.translate_xyz(), range(6)),
    (lambda p, mp: p.flip_depth(), range(6)),
    (lambda p, mp: p.translate_plot(), range(6)),
    (polygon_flags("mpl"), range(5)),
    (polygon_flags("shapely"), range(5)),
    (polygon_flags("ray"), range(5)),
    (lambda p, mp: p.clip_by_prop_range("depth", 2, 4), [1, 2, 3]),
    (lambda p, mp: p.clip_by_prop_range("rank", vmin=4), [4, 5]),
    (lambda p, mp: p.clip_by_prop_range("depth", 100), []),
], ids=["translate", "translate-defaults", "flip", "plot", "crop-mpl", "crop-shapely", "crop-ray",
        "clip", "clip-other-property", "clip-none"])
def test_visuals_keep_vertex_colours(pts, monkeypatch, edit, kept):
    visuals = shown(pts)
    pts.update_plots_by_prop()
    edit(pts, monkeypatch)
    kept = list(kept)
    xyz = pts.vertexes["xyz"]
    assert len(xyz) == len(kept)
    for dim, v in zip((3, 3, 2), visuals):
        assert len(v._data) == len(kept)
        np.testing.assert_array_equal(v._data["a_position"][:, :dim], xyz[:, :dim])
        if kept:
            np.testing.assert_array_equal(v._data["a_bg_color"], colours_of(pts, kept))
            np.testing.assert_array_equal(v._data["a_fg_color"], colours_of(pts, kept))
