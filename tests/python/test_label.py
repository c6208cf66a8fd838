"""The label set driven as the host drives it: texts with their change
stamps, the text style, text visuals in 2D and 3D viewers, and texts that
stay in step with the points through every inherited edit."""
import copy
import logging
import os
import subprocess
import sys

import numpy as np
import pytest
from qtpy.QtGui import QFont

from korvo.utils.envars import LMT_LST_DELTA
from korvo_plugins.zedirid import label as label_module
from korvo_plugins.zedirid.label import Label
from korvo_plugins.zedirid.style_pages import DataInfoPage, GraphicsPage
from korvo_plugins.zedirid.utils import TEXT_STYLE
from ravodov.utils import ATOM_STYLE

XYZ = [[0.0, 0.0, -1.0], [10.0, 0.0, -2.0], [10.0, 10.0, -3.0], [0.0, 10.0, -4.0], [5.0, 5.0, -5.0]]
TEXTS = ["A", "B", "C", "D", "E"]
# Text-visual anchor words (vispy's own checks at construction).
ANCHOR_X = ("left", "center", "right")
ANCHOR_Y = ("top", "center", "middle", "baseline", "bottom")


@pytest.fixture
def lab(qapp):
    lab = Label("wells")
    lab.set_vertexes(np.array(XYZ))
    lab.set_labels(list(TEXTS))
    lab.set_text_style()
    lab.set_xyz_range()
    return lab


@pytest.fixture
def shown(lab):
    """A label set with text visuals in two 2D and one 3D viewer."""
    lab.make_vs2d()
    lab.make_vs2d("map")
    lab.make_vs3d()
    return lab


def visuals(lab):
    return list(lab.vs2d.values()) + list(lab.vs3d.values())


def assert_in_step(lab):
    """Every visual shows the label set's texts at its vertexes."""
    xyz = np.asarray(lab.vertexes["xyz"], np.float32)
    texts = list(lab.vertexes["label"])
    assert len(texts) == len(xyz)
    for dim, group in ((2, lab.vs2d), (3, lab.vs3d)):
        for visual in group.values():
            assert list(visual.text) == texts
            if texts:
                np.testing.assert_array_equal(visual.pos[:, :dim], xyz[:, :dim])


# ------------------------------------------------------------ object and texts

def test_new_label_set(qapp):
    lab = Label("l")
    assert isinstance(lab, label_module.Point) and Label.__doc__ is None
    assert (Label.geometry_type, Label.NAME, Label.prop_array_key) == ("Label", "Point", "array1d")
    assert list(lab.vertexes) == ["xyz", "xyzLST", "xyzLMT", "label", "labelLST", "labelLMT"]
    assert lab.vertexes["label"] is None and lab.vertexes["xyz"] is None
    assert lab.vertexes["labelLST"] <= lab.vertexes["labelLMT"]
    assert lab.text_style is None and lab.vs2d == {} and lab.vs3d == {}
    assert lab.style_pages == [GraphicsPage, DataInfoPage]
    assert lab.atom_style == ATOM_STYLE and lab.atom_style is not ATOM_STYLE
    assert Label().name is None and lab.name == "l"


@pytest.mark.slow
def test_loaded_under_both_names(tmp_path):
    """The plug-in directory is on the path too, so the module may be loaded
    as zedirid.label beside korvo_plugins.zedirid.label: two classes, each
    on its own point set class, and a clean exit."""
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    probe = ("import sys; sys.path[:0] = [{0!r}, {0!r} + '/korvo_plugins', {0!r} + '/host']\n"
             "import korvo_plugins.zedirid.label as a, zedirid.label as b, ravodov.point as p\n"
             "assert a.Label is not b.Label and a.Point is p.Point is b.Point\n"
             "print(b.Label('x').geometry_type)").format(root)
    done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, cwd=tmp_path)
    assert (done.returncode, done.stdout) == (0, "Label\n"), done.stderr


@pytest.mark.parametrize("kwargs, must_write", [({}, True), ({"save": True}, True), ({"save": 0}, False),
                                                ({"save": False}, False)])
def test_set_labels_stamps(qapp, kwargs, must_write):
    lab = Label("l")
    texts = ["only one text for", "no vertex at all", "stored as given"]
    lab.set_labels(texts, **kwargs)
    v = lab.vertexes
    assert v["label"] is texts
    expected = -LMT_LST_DELTA if must_write else LMT_LST_DELTA
    assert v["labelLST"] - v["labelLMT"] == expected


def test_set_labels_without_texts_still_stamps(qapp):
    lab = Label("l")
    before = lab.vertexes["labelLMT"]
    lab.set_labels()
    assert lab.vertexes["label"] is None and lab.vertexes["labelLMT"] >= before
    assert lab.vertexes["labelLMT"] - lab.vertexes["labelLST"] == LMT_LST_DELTA


def test_text_style_default_is_a_private_copy_and_a_record_is_shared(qapp):
    a, b = Label("a"), Label("b")
    a.set_text_style()
    b.set_text_style()
    assert a.text_style == TEXT_STYLE == b.text_style and a.text_style is not b.text_style
    a.text_style["anchor"][0] = 0.9
    assert TEXT_STYLE["anchor"][0] == 0.5 and b.text_style["anchor"][0] == 0.5
    record = dict(TEXT_STYLE, extra="carried along")
    a.set_text_style(record, update_plots=True)  # no visuals: nothing else happens
    record["font_size"] = 30
    assert a.text_style is record and a.text_style["font_size"] == 30


def test_set_font(qapp):
    lab = Label("l")
    with pytest.raises(TypeError):
        lab.set_font()  # no text style yet
    assert lab.text_style is None
    lab.set_text_style()
    lab.set_font()
    assert isinstance(lab.text_style["QFont"], QFont) and lab.text_style["QFont"] == QFont()
    font = QFont("Serif", 21)
    lab.set_font(font)
    assert lab.text_style["QFont"] is font
    assert "QFont" not in TEXT_STYLE


# ------------------------------------------------------------- style prepared

@pytest.mark.parametrize("fraction, horizontal, vertical", [
    (0.0, "left", "bottom"), (0.2, "left", "bottom"), (0.25, "center", "center"), (0.5, "center", "center"),
    (0.75, "center", "center"), (0.8, "right", "top"), (1.0, "right", "top"),
])
def test_anchor_words(lab, fraction, horizontal, vertical):
    lab.text_style["anchor"] = (fraction, 0.5)
    assert lab.prepare_text_style()[3] == (horizontal, "center")
    lab.text_style["anchor"] = (0.5, fraction)
    assert lab.prepare_text_style()[3] == ("center", vertical)
    # both are words the text visual places by
    assert horizontal in ANCHOR_X and vertical in ANCHOR_Y


@pytest.mark.parametrize("color, floats", [((255, 0, 0), [1.0, 0.0, 0.0]),
                                           ([0, 51, 255, 102], [0.0, 0.2, 1.0, 0.4])])
def test_prepared_style(lab, color, floats):
    lab.set_text_style(dict(color=color, font_size=14, angle=30, anchor=(0.1, 0.9), scale=(2, 3), extra=1))
    prepared = lab.prepare_text_style()
    assert prepared == (floats, 14, 30, ("left", "top"), (2, 3, 1.0, 1.0))
    assert all(type(c) is float for c in prepared[0])


@pytest.mark.parametrize("change, error", [
    (lambda s: None, TypeError),                         # no text style
    (lambda s: s.pop("font_size") and s, KeyError),
    (lambda s: s.pop("color") and s, KeyError),
    (lambda s: s.update(anchor=[0.1]) or s, IndexError),
    (lambda s: s.update(scale=(2,)) or s, IndexError),
    (lambda s: s.update(color=255) or s, TypeError),
])
def test_incomplete_style_fails_before_any_visual_changes(shown, change, error):
    before = {id(v): (v.font_size, list(v.color.rgba[0])) for v in visuals(shown)}
    made = dict(shown.vs3d)
    shown.text_style = change(copy.deepcopy(TEXT_STYLE))
    for call in (shown.prepare_text_style, shown.update_style_vs, shown.make_vs3d,
                 lambda: shown.make_vs2d("new")):
        with pytest.raises(error):
            call()
    assert shown.vs3d == made and "new" not in shown.vs2d
    assert before == {id(v): (v.font_size, list(v.color.rgba[0])) for v in visuals(shown)}


# ------------------------------------------------------------------- visuals

@pytest.mark.parametrize("dim", [2, 3, 2.0, 3.0])
def test_text_visual(lab, dim):
    lab.set_text_style(dict(color=(255, 0, 0, 255), font_size=14, angle=30, anchor=(0.1, 0.9), scale=(2, 3)))
    visual = lab.make_text_visual(dim=dim)
    assert lab.vs2d == {} and lab.vs3d == {}
    assert visual.text is lab.vertexes["label"]
    k = int(dim)
    np.testing.assert_array_equal(visual.pos[:, :k], np.array(XYZ, np.float32)[:, :k])
    if k == 2:
        assert not visual.pos[:, 2].any()
    np.testing.assert_array_equal(visual.color.rgba, [[1, 0, 0, 1]])
    assert (visual.font_size, visual.anchors) == (14, ("left", "top")) and visual.rotation == pytest.approx(30)
    assert isinstance(visual._text_scale, label_module.TextScale)
    np.testing.assert_array_equal(visual._text_scale.factor, [2, 3, 1, 1])
    assert visual.interactive is True and visual.host_dob is lab
    assert not hasattr(visual, "queryable_in_3d")


def test_visual_makers_keep_one_visual_per_viewer(lab):
    assert lab.make_vs3d() is None and lab.make_vs2d("map") is None
    first = lab.vs3d["viewer"]
    lab.make_vs3d()
    assert list(lab.vs3d) == ["viewer"] and lab.vs3d["viewer"] is not first
    assert list(lab.vs2d) == ["map"]
    assert_in_step(lab)


def test_unknown_dimension(lab, caplog):
    caplog.set_level(logging.ERROR)
    with pytest.raises(UnboundLocalError, match="local variable 'pos' referenced before assignment"):
        lab.make_text_visual(dim=1)
    assert caplog.messages == ["Unknown dimension"]


def test_no_visual_without_vertexes(qapp):
    lab = Label("l")
    lab.set_text_style()
    with pytest.raises(Exception):
        lab.make_vs3d()
    assert lab.vs3d == {}


def test_empty_label_set_shows_nothing(qapp):
    lab = Label("l")
    lab.set_vertexes(np.zeros((0, 3)))
    lab.set_labels([])
    lab.set_text_style()
    lab.make_vs2d()
    lab.make_vs3d()
    assert all(len(v.text) == 0 for v in visuals(lab))


def test_restyle_reaches_every_visual_and_keeps_texts_and_places(shown):
    places = [v.pos.copy() for v in visuals(shown)]
    shown.set_text_style(dict(color=(0, 255, 0), font_size=20, angle=45, anchor=(0.9, 0.1), scale=(3, 2)),
                         update_plots=True)
    scales = set()
    for visual, pos in zip(visuals(shown), places):
        np.testing.assert_array_equal(visual.color.rgba, [[0, 1, 0, 1]])
        assert (visual.font_size, visual.anchors) == (20, ("right", "bottom")) and visual.rotation == pytest.approx(45)
        np.testing.assert_array_equal(visual._text_scale.factor, [3, 2, 1, 1])
        scales.add(id(visual._text_scale))
        np.testing.assert_array_equal(visual.pos, pos)
    assert len(scales) == 3  # each visual draws with its own transform
    assert_in_step(shown)


def test_atom_style_update_restyles_texts_from_the_text_style(shown):
    shown.text_style["font_size"] = 17
    shown.set_atom_style(update_plots=True)
    assert all(v.font_size == 17 for v in visuals(shown))


def test_new_texts_reach_only_new_visuals(shown):
    old = shown.vs3d["viewer"]
    shown.set_labels(["v", "w", "x", "y", "z"])
    assert list(old.text) == TEXTS
    shown.make_vs3d()
    assert list(shown.vs3d["viewer"].text) == ["v", "w", "x", "y", "z"]


# ------------------------------------------------- in step with the points

def test_translation_moves_the_texts(shown):
    shown.translate_xyz(10, 20, 0)
    np.testing.assert_array_equal(shown.vertexes["xyz"][0], [10, 20, -1])
    assert_in_step(shown)


def test_depth_flip_moves_the_3d_texts(shown):
    before_2d = shown.vs2d["viewer"].pos.copy()
    shown.flip_depth()
    np.testing.assert_array_equal(shown.vs3d["viewer"].pos[:, 2], [1, 2, 3, 4, 5])
    np.testing.assert_array_equal(shown.vs2d["viewer"].pos, before_2d)
    shown.flip_depth()
    np.testing.assert_array_equal(shown.vs3d["viewer"].pos, np.array(XYZ, np.float32))


SQUARE = [(-1, -1), (6, -1), (6, 6), (-1, 6)]  # holds A and E only


@pytest.mark.parametrize("as_array", [False, True])
@pytest.mark.parametrize("cut, kept", [
    (lambda lab: lab.crop_by_polygon(SQUARE), ["A", "E"]),
    (lambda lab: lab.crop_by_polygon([(100, 100), (101, 100), (101, 101)]), []),
    (lambda lab: lab.clip_by_prop_range("depth", -4, -2), ["B", "C", "D"]),
    (lambda lab: lab.clip_by_prop_range("depth", vmin=0), []),
    (lambda lab: lab.clip_by_prop_range("depth"), TEXTS),
])
def test_crop_and_clip_cut_texts_with_the_points(shown, cut, kept, as_array):
    if as_array:
        shown.set_labels(np.array(TEXTS))
    shown.add_property("depth", array=np.array(XYZ)[:, 2].copy())
    given = shown.vertexes["label"]
    cut(shown)
    assert shown.vertexes["label"] is not given  # new texts, even when all are kept
    assert list(shown.vertexes["label"]) == kept
    assert type(shown.vertexes["label"]) is (np.ndarray if as_array else list)
    np.testing.assert_array_equal(shown.vertexes["xyz"], [XYZ[TEXTS.index(t)] for t in kept] or np.zeros((0, 3)))
    assert len(shown.prop["depth"]["array1d"]) == len(kept)
    assert_in_step(shown)


def test_crop_refuses_texts_out_of_step_before_anything_changes(shown):
    shown.add_property("depth", array=np.array(XYZ)[:, 2].copy())
    shown.set_labels(["A", "B"])
    with pytest.raises(ValueError, match="2 texts for 5 vertexes"):
        shown.crop_by_polygon(SQUARE)
    assert len(shown.vertexes["xyz"]) == 5 and len(shown.prop["depth"]["array1d"]) == 5
    assert shown.vertexes["label"] == ["A", "B"] and list(shown.vs3d["viewer"].text) == TEXTS


def test_recolouring_by_property_colours_each_text(shown):
    shown.add_property("depth", array=np.array(XYZ)[:, 2].copy())
    shown.set_current_property(prop_name="depth")
    shown.update_plots_by_prop()
    expected = shown.prop["depth"]["colormap"].map(shown.prop["depth"]["array1d"], mode="float")
    for visual in visuals(shown):
        np.testing.assert_allclose(visual.color.rgba, expected)
    # a crop keeps each remaining text's colour
    shown.crop_by_polygon(SQUARE)
    for visual in visuals(shown):
        np.testing.assert_allclose(visual.color.rgba, expected[[0, 4]])
    # the text style brings back the one colour
    shown.update_style_vs()
    for visual in visuals(shown):
        np.testing.assert_array_equal(visual.color.rgba, [[1, 1, 1, 1]])


@pytest.mark.parametrize("cut, kept", [
    (lambda lab: lab.crop_by_polygon(SQUARE), [0, 4]),
    (lambda lab: lab.crop_by_polygon([(100, 100), (101, 100), (101, 101)]), []),
    (lambda lab: lab.clip_by_prop_range("depth", vmin=0), []),
])
def test_cut_of_texts_coloured_per_text(shown, cut, kept):
    shown.add_property("depth", array=np.array(XYZ)[:, 2].copy())
    shown.set_current_property(prop_name="depth")
    shown.update_plots_by_prop()
    colours = shown.prop["depth"]["colormap"].map(shown.prop["depth"]["array1d"], mode="float")
    cut(shown)
    assert_in_step(shown)
    assert len(shown.prop["depth"]["array1d"]) == len(kept)
    for visual in visuals(shown):
        # with no text left, one colour stands for them all
        np.testing.assert_allclose(visual.color.rgba, colours[kept] if kept else colours[:1])


def test_marker_updates_take_keywords_only(shown):
    with pytest.raises(TypeError):
        shown.update_vs3d(np.zeros((5, 3)))
    with pytest.raises(TypeError):
        shown.update_vs2d(colour=(1, 1, 1, 1))
    shown.update_vs3d(symbol="disc", size=3, edge_width=1, edge_color=(1, 0, 0, 1))  # markers' own
    assert_in_step(shown)
    assert Label("empty").update_vs3d(pos=np.zeros((2, 3))) is None


def test_the_label_factory_makes_a_label_set_ready_to_show(qapp):
    import pandas as pd
    from zedirid.new.new import init_dob_from_dframe
    cells = np.array([[100.0, 250.0, 0.0, "IL = 10"], [125.0, 200.0, 0.0, "XL = 1"]])
    made = init_dob_from_dframe("box labels", pd.DataFrame(cells, columns=["X", "Y", "Z", "Label"]))
    assert type(made) is Label and made.name == "box labels"
    assert made.vertexes["label"] == ["IL = 10", "XL = 1"] and made.text_style == TEXT_STYLE
    np.testing.assert_array_equal(made.xyz_range, [[100, 200, 0], [125, 250, 0]])
    made.make_vs3d()
    assert list(made.vs3d["viewer"].text) == ["IL = 10", "XL = 1"]
