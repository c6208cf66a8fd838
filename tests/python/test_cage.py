"""The cube's cage: unit-cube segments and colours, placement on the cube's
corners on both handednesses, refused keywords, and a failed placement that
leaves the cage where it was."""
from types import SimpleNamespace

import numpy as np
import pytest
from vispy.visuals.transforms import MatrixTransform

from display_fakes import FakeCube, cage_corners, map_points
from korvo_plugins.vevoza import boxframe
from korvo_plugins.vevoza.boxframe import Cage, CageVisual
from survey_support import fake_survey

UNIT_CAGE = np.array([
    [0, 0, 0], [1, 0, 0], [0, 0, 0], [0, 1, 0], [0, 0, 0], [0, 0, 1],
    [1, 0, 0], [1, 1, 0], [0, 1, 0], [1, 1, 0], [1, 0, 0], [1, 0, 1],
    [1, 1, 0], [1, 1, 1], [0, 1, 0], [0, 1, 1], [0, 0, 1], [1, 0, 1],
    [0, 0, 1], [0, 1, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1], [1, 1, 1]], dtype=np.float32)
EDGE = (1, 0.8, 0.08, 1)


def worked_cube(thumb):
    """The worked placement: 41 inlines 25 apart, 201 crosslines 12.5 apart
    along +Y, 51 depths by 4 from 500."""
    cube = SimpleNamespace(
        dict_vidx={"IL_AMNT": 41, "XL_AMNT": 201, "DP_AMNT": 51, "DP_NCRT": 4, "IL_NCRT": 1, "XL_NCRT": 1},
        dict_parm={"PNDX": -25 if thumb == "up" else 25, "PNDY": 0, "TRDX": 0, "TRDY": 12.5},
        dict_vxyz={"AXIS_ORX": 1000, "AXIS_ORY": 2000, "AXIS_ORZ": 500},
        survey=SimpleNamespace(thumb=thumb, azimuth={"iline": 90}))
    return cube


def test_module_classes():
    assert CageVisual.__doc__ == "Visual that displays a unit cage."
    assert issubclass(CageVisual, boxframe.LineVisual)
    assert issubclass(Cage, CageVisual) and Cage.__name__ == "Cage"


@pytest.mark.parametrize("cls", [CageVisual, Cage])
@pytest.mark.parametrize("kwargs, colours", [
    ({}, [(1, 0, 0, 1)] * 2 + [(0, 1, 0, 1)] * 2 + [(0, 0, 1, 1)] * 2 + [EDGE] * 18),
    ({"use_rgb": False}, [EDGE] * 24),
    ({"use_rgb": 0, "edge_color": (0, 0, 0, 0.5)}, [(0, 0, 0, 0.5)] * 24),
    ({"edge_color": np.tile([0.2, 0.3, 0.4, 1.0], (24, 1))},
     [(1, 0, 0, 1)] * 2 + [(0, 1, 0, 1)] * 2 + [(0, 0, 1, 1)] * 2 + [(0.2, 0.3, 0.4, 1.0)] * 18),
])
def test_segments_and_colours(cls, kwargs, colours):
    cage = cls(**kwargs)
    np.testing.assert_array_equal(cage.pos, UNIT_CAGE)
    assert cage.pos.dtype == np.float32
    np.testing.assert_allclose(cage.color, colours)
    assert cage.color.dtype == np.float64
    assert cage.connect == "segments" and cage.method == "gl"
    assert not hasattr(cage, "queryable_in_3d") and not hasattr(cage, "host_dob")


def test_further_keywords_reach_the_line_visual():
    assert Cage(width=3, parent=None, name="frame").width == 3


def interpreter_refusal(key):
    """The interpreter's own text for a keyword given twice to the line visual."""
    with pytest.raises(TypeError) as info:
        boxframe.LineVisual.__init__(None, **{key: None}, **{key: None})
    return str(info.value)


@pytest.mark.parametrize("key", ["pos", "color", "connect", "method"])
def test_own_keywords_are_refused(key):
    with pytest.raises(TypeError) as info:
        Cage(**{key: None})
    assert str(info.value) == interpreter_refusal(key)


@pytest.mark.parametrize("bad, error", [
    ({"edge_color": (1, 0, 0)}, ValueError),
    ({"edge_color": (1, 0, 0), "color": None}, ValueError),  # the colours are built before the line visual is called
    ({"antialias_x": 1}, TypeError),
])
def test_bad_construction_arguments(bad, error):
    with pytest.raises(error):
        CageVisual(**bad)


@pytest.mark.parametrize("thumb, corners", [
    ("up", {(0, 0, 0): (1000, 2000, -500), (1, 0, 0): (1000, 4500, -500), (0, 1, 0): (0, 2000, -500),
            (0, 0, 1): (1000, 2000, -700), (1, 1, 1): (0, 4500, -700)}),
    ("down", {(0, 0, 0): (1000, 2000, -500), (1, 0, 0): (1000, 4500, -500), (0, 1, 0): (2000, 2000, -500),
              (0, 0, 1): (1000, 2000, -700), (1, 1, 1): (2000, 4500, -700)}),
])
def test_worked_placement(thumb, corners):
    cage = Cage()
    cube = worked_cube(thumb)
    cage.transform_to_cube(cube)
    assert isinstance(cage.transform, MatrixTransform)
    got = map_points(cage.transform, list(corners))
    np.testing.assert_allclose(got, list(corners.values()), atol=1e-9)
    assert cage.interactive and cage.queryable_in_3d and cage.host_dob is cube
    # Placing again rebuilds; nothing accumulates.
    matrix = cage.transform.matrix.copy()
    cage.transform_to_cube(cube)
    np.testing.assert_array_equal(cage.transform.matrix, matrix)


@pytest.mark.parametrize("thumb, azimuth", [("up", 30.0), ("down", 30.0), ("up", -120.0), ("down", 200.0)])
def test_corners_on_the_cube_corners(thumb, azimuth):
    cube = FakeCube(fake_survey(thumb, azimuth))
    cage = CageVisual()
    cage.transform_to_cube(cube)
    got, want = cage_corners(cage, cube)
    np.testing.assert_allclose(got, want, atol=1e-6)


@pytest.mark.parametrize("counts, far_corner", [
    ({"IL_AMNT": 1, "XL_AMNT": 200.9}, (1000, 2000 + 12.5 * 199, -700)),  # one inline; 200.9 taken as 200
    ({"DP_AMNT": 1}, (0, 4500, -500)),                                   # one depth sample
])
def test_counts_truncate_and_a_cube_one_line_thick_gives_a_flat_cage(counts, far_corner):
    cube = worked_cube("up")
    cube.dict_vidx.update(counts)
    cage = Cage()
    cage.transform_to_cube(cube)
    np.testing.assert_allclose(map_points(cage.transform, [(1, 1, 1)])[0], far_corner, atol=1e-5)
    cage.transform.scale((1, 1, -1))  # the cube's depth flip still composes


def test_flip_by_mirror_matches_a_cage_placed_on_flipped_records():
    cube = worked_cube("up")
    mirrored = Cage()
    mirrored.transform_to_cube(cube)
    mirrored.transform.scale((1, 1, -1))
    cube.dict_vidx["DP_NCRT"] = -4
    cube.dict_vxyz["AXIS_ORZ"] = -500
    rebuilt = Cage()
    rebuilt.transform_to_cube(cube)
    np.testing.assert_allclose(mirrored.transform.matrix, rebuilt.transform.matrix, atol=1e-9)
    assert map_points(rebuilt.transform, [(0, 0, 0), (0, 0, 1)])[:, 2] == pytest.approx([500, 700])


@pytest.mark.parametrize("break_cube, error", [
    (lambda c: delattr(c, "dict_parm"), AttributeError),
    (lambda c: c.dict_vidx.pop("DP_AMNT"), KeyError),
    (lambda c: c.dict_vxyz.pop("AXIS_ORZ"), KeyError),
    (lambda c: c.survey.azimuth.pop("iline"), KeyError),
    (lambda c: setattr(c, "survey", None), AttributeError),
    (lambda c: c.dict_vidx.update(IL_AMNT="many"), ValueError),
])
def test_failed_placement_leaves_the_cage_as_it_was(break_cube, error):
    placed = Cage()
    cube = worked_cube("down")
    placed.transform_to_cube(cube)
    placed.transform.translate((5, 0, 0))
    matrix = placed.transform.matrix.copy()
    fresh = Cage()
    other = worked_cube("up")
    break_cube(other)
    for cage in (placed, fresh):
        with pytest.raises(error):
            cage.transform_to_cube(other)
    np.testing.assert_array_equal(placed.transform.matrix, matrix)
    assert placed.host_dob is cube
    assert not hasattr(fresh, "host_dob") and not hasattr(fresh, "queryable_in_3d")


def test_query_is_not_implemented_and_changes_nothing():
    cage = Cage()
    cage.transform_to_cube(worked_cube("up"))
    with pytest.raises(NotImplementedError) as info:
        cage.query_in_3d(None, None)
    assert str(info.value) == ""
    assert cage.queryable_in_3d
