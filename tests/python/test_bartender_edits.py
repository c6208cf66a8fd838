"""Cube menu edits and section tools: translation and depth flip of every
kind of data object, property copies, arbitrary-line sections along a line
object, and the face change of the data tree's check states."""
import logging
from types import SimpleNamespace

import numpy as np
import pytest
from qtpy.QtCore import Qt

from bartender_support import cube_from_vidx, cube_vidx, make_gsurface, make_tree, opened
from korvo.utils.convert_grid import ln2xy, xy2ln
from korvo.widgets.data_tree import find_child
from korvo_plugins.dezeza.grid import grid_line
from korvo_plugins.ravodov.point import Point
from korvo_plugins.signal_dialog import close_all
from korvo_plugins.vevoza import bartender
from korvo_plugins.vevoza.bartender import Bartender
from korvo_plugins.zedirid.label import Label
from survey_support import make_survey

XYZ = np.array([[1000.0, 2000.0, -100.0], [1100.0, 2050.0, -150.0], [1200.0, 1990.0, -80.0]])


def make_point(cls, name):
    dob = cls(name)
    dob.set_vertexes(XYZ.copy())
    if cls is Label:
        dob.set_labels(["a", "b", "c"])
    return dob


@pytest.fixture
def setup(qapp, survey):
    """A tree with a cube, a point set, a label set and a gridded surface."""
    objects = [cube_from_vidx(survey), make_point(Point, "points"), make_point(Label, "labels"),
               make_gsurface(survey, "horizon", 20.0, {"amp": 1.0})]
    tree = make_tree(survey, *objects)
    yield Bartender(tree), tree
    close_all()


# -------------------------------------------------------- translation and flip

@pytest.mark.parametrize("name", ["cube", "points", "labels", "horizon"])
def test_translation_from_the_menu_moves_every_kind_of_object_as_its_own_move_does(setup, name):
    bt, tree = setup
    dob = tree.object_data[name]
    twin = dob.copy_object("twin")
    if name == "horizon":
        twin.translate_xyz(25.0, 0.0, 5.0)   # a gridded surface only shifts
    else:
        twin.translate_xyz(25.0, 0.0, 5.0, 1, 1, 1)
    bt.object_translate_xyz()
    opened("TranslateDialog").start(name, 25.0, 0.0, 5.0, 1, 1, 1)
    if name == "cube":
        assert dob.dict_vxyz == twin.dict_vxyz and dob.dict_vidx == twin.dict_vidx
    elif name == "horizon":
        np.testing.assert_array_equal(dob.gridz["array"], twin.gridz["array"])
        np.testing.assert_array_equal(dob.corners_xy, twin.corners_xy)
        assert dob.dict_sidx_ln == twin.dict_sidx_ln
    else:
        np.testing.assert_array_equal(dob.vertexes["xyz"], XYZ + [25.0, 0.0, 5.0])


@pytest.mark.parametrize("name, multiplied", [("points", True), ("labels", True), ("cube", False),
                                              ("horizon", False)])
def test_multipliers_scale_point_sets_and_are_refused_with_a_warning_elsewhere(setup, caplog, name, multiplied):
    bt, tree = setup
    caplog.set_level(logging.INFO, logger="korvo")
    dob = tree.object_data[name]
    twin = dob.copy_object("twin")
    bt.object_translate_xyz_worker(name, 10.0, 0, 0, 2, 1, 1)
    if multiplied:
        np.testing.assert_array_equal(dob.vertexes["xyz"][:, 0], (XYZ[:, 0] + 10.0) * 2)
    else:
        assert "Non-one multiplier is not supported" in caplog.text
        if name == "horizon":
            twin.translate_xyz(10.0)
            np.testing.assert_array_equal(dob.corners_xy, twin.corners_xy)


def test_the_six_values_reach_the_object_unchanged_and_in_order(setup):
    bt, tree = setup
    seen = []
    tree.object_data["probe"] = SimpleNamespace(translate_xyz=lambda *values: seen.append(values))
    bt.object_translate_xyz_worker("probe", 0, 0, 0, 1, 1, 1)
    bt.object_translate_xyz_worker(object_name="probe", ax=1, ay=2, az=3, mx=4, my=5, mz=6)
    assert seen == [(0, 0, 0, 1, 1, 1), (1, 2, 3, 4, 5, 6)]


@pytest.mark.parametrize("name", ["cube", "points", "labels", "horizon"])
def test_depth_flip_from_the_menu_flips_every_kind_of_object(setup, name):
    bt, tree = setup
    dob = tree.object_data[name]
    bt.object_flip_depth()
    opened("FlipDepthDialog").start(name)
    if name == "cube":
        assert (dob.dict_vidx["DP_FRST"], dob.dict_vidx["DP_LAST"]) == (-0.0, -40.0)
    elif name == "horizon":
        np.testing.assert_array_equal(dob.gridz["array"], np.full((4, 5), -20.0))
    else:
        np.testing.assert_array_equal(dob.vertexes["xyz"][:, 2], -XYZ[:, 2])


@pytest.mark.parametrize("call, error", [
    (lambda bt: bt.object_translate_xyz_worker("nowhere", 1, 0, 0, 1, 1, 1), KeyError),
    (lambda bt: bt.object_flip_depth_worker("nowhere"), KeyError),
    (lambda bt: bt.object_flip_depth_worker("plain"), AttributeError),
])
def test_edits_of_missing_objects_or_operations_fail_plainly(setup, call, error):
    bt, tree = setup
    tree.object_data["plain"] = SimpleNamespace(name="plain")
    with pytest.raises(error):
        call(bt)


# ----------------------------------------------------------------- property copy

def test_property_copy_hands_the_dialog_values_on_behind_the_tree(setup, monkeypatch):
    bt, tree = setup
    bt.open_copy_property()
    opened("CopyPropertyDialog").start("cube", "vel", "", "vel2")
    cube = tree.object_data["cube"]
    np.testing.assert_array_equal(cube.prop["vel2"]["array3d"], cube.prop["vel"]["array3d"])
    assert tree.properties_added == [(cube, "vel2")]
    seen = []
    monkeypatch.setattr(bartender, "copy_property", lambda *args: seen.append(args))
    bt.copy_property_worker()
    assert seen == [(tree,)]


# ------------------------------------------------------- arbitrary-line section

def test_an_arbitrary_line_section_follows_the_line_through_the_cube(setup, survey):
    bt, tree = setup
    cube = tree.object_data["cube"]
    tree.survey = make_survey(azimuth=40.0)  # the tree's survey converts the line, not the cube's
    assert cube.survey is survey
    lines = np.array([[110.0, 320.0], [116.0, 332.0]])
    xyz = np.column_stack([ln2xy(lines, survey=tree.survey), [-5.0, -5.0]])
    tree.object_data["line"] = SimpleNamespace(name="line", vertexes={"xyz": xyz})
    bt.cut_aline_section()
    opened("CubeArbLineDialog").start("cube", "line", "s1")
    (cube_name, section), = tree.sections_added
    assert cube_name == "cube" and list(section)[:3] == ["type", "name", "line_grid"]
    assert section["type"] == "aline" and section["name"] == "aline_s1"
    assert cube.aline_section["aline_s1"] is section and {"data", "info"} <= set(section)
    grid = grid_line(xy2ln(xyz, survey=tree.survey), cube.dict_vidx)
    np.testing.assert_array_equal(section["line_grid"], grid)
    il = ((grid[:, 0] - 110) / 2).astype(int)
    xl = ((grid[:, 1] - 320) / 3).astype(int)
    np.testing.assert_array_equal(section["data"], cube.prop[cube.current_property]["array3d"][il, xl, :].T)


def test_grid_line_walks_every_grid_step_and_keeps_to_the_cube():
    vidx = cube_vidx()  # inlines 110..116 step 2, crosslines 320..332 step 3
    path = grid_line(np.array([[106.0, 320.0], [116.0, 320.0], [116.0, 332.0]]), vidx)
    np.testing.assert_array_equal(path, [[110, 320], [112, 320], [114, 320], [116, 320],
                                         [116, 323], [116, 326], [116, 329], [116, 332]])
    with pytest.raises(ValueError, match="does not cross"):
        grid_line(np.array([[200.0, 320.0], [210.0, 320.0]]), vidx)


# -------------------------------------------------------------------- face change

def item(tree, parent, text):
    return find_child(find_child(tree.object_items["cube"], parent), text)


@pytest.mark.parametrize("show, prop_state, section_state, want_prop, want_section", [
    (True, Qt.Unchecked, Qt.Checked, Qt.Checked, Qt.Checked),
    (True, Qt.Unchecked, Qt.Unchecked, Qt.Checked, Qt.Checked),
    (False, Qt.Checked, Qt.Unchecked, Qt.Unchecked, Qt.Unchecked),
    (False, Qt.Checked, Qt.Checked, Qt.Unchecked, Qt.Unchecked),
    (True, Qt.PartiallyChecked, Qt.PartiallyChecked, Qt.PartiallyChecked, Qt.PartiallyChecked),
    (False, Qt.PartiallyChecked, Qt.Checked, Qt.PartiallyChecked, Qt.Unchecked),
    # show counts by its truth, whatever it is
    ("yes", Qt.Unchecked, Qt.Unchecked, Qt.Checked, Qt.Checked),
    ([1], Qt.Unchecked, Qt.Checked, Qt.Checked, Qt.Checked),
    ([], Qt.Checked, Qt.Checked, Qt.Unchecked, Qt.Unchecked),
    ("", Qt.Checked, Qt.Unchecked, Qt.Unchecked, Qt.Unchecked),
])
def test_face_change_sets_the_check_states_of_property_and_section(
        setup, show, prop_state, section_state, want_prop, want_section):
    bt, tree = setup
    prop, section = item(tree, "properties", "vel"), item(tree, "sections", "xline")
    prop.setCheckState(0, prop_state)
    section.setCheckState(0, section_state)
    bt.open_face_change()
    opened("FaceChange").start(show, "cube", "vel", "xline_at_323", 323, 0.0, 1.0, 0.5)
    assert (prop.checkState(0), section.checkState(0)) == (want_prop, want_section)
    bt.perform_face_change(show, "cube", "vel", "xline", None, None, None, None)  # the rest is not used
    assert (prop.checkState(0), section.checkState(0)) == (want_prop, want_section)
