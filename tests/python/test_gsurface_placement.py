"""Gridded surface on the survey: corners, origin, range and translation."""
import numpy as np
import pytest

from hostile_support import state
from gsurface_support import depth_grid, laid_surface, sidx
from korvo.utils.convert_grid import ln2xy
from survey_support import make_survey


@pytest.fixture(params=[(30.0, "up"), (-120.0, "down")], ids=["up", "down"])
def survey(request):
    azimuth, thumb = request.param
    return make_survey(thumb, azimuth)


def test_corners_run_around_the_outline(survey):
    s = laid_surface(survey, record=sidx(il_frst=100, il_ncrt=50, il_amnt=3, xl_frst=300, xl_ncrt=25, xl_amnt=5))
    assert s.corners_ln.tolist() == [[100, 300], [100, 400], [200, 400], [200, 300]]
    np.testing.assert_allclose(s.corners_xy, ln2xy(s.corners_ln, survey=survey))
    # the first corner is the first survey node here
    np.testing.assert_allclose(s.corners_xy[0], [1000.0, 2000.0], atol=1e-9)


def test_init_corners_needs_a_record():
    s = laid_surface()
    del s.dict_sidx_ln
    with pytest.raises(AttributeError):
        s.init_corners()
    s.set_dict_sidx({"IL_FRST": 1, "XL_FRST": 2, "IL_LAST": 3})
    with pytest.raises(KeyError, match="XL_LAST"):
        s.init_corners()


def test_origin_is_a_view_of_the_first_corner(survey):
    s = laid_surface(survey)
    s.init_origin()
    s.origin_xy += 1.0
    np.testing.assert_array_equal(s.corners_xy[0], s.origin_xy)
    s.corners_ln[0, 0] = -7
    assert s.origin_ln[0] == -7


def test_range_spans_corners_and_every_depth(survey):
    grid = depth_grid()
    grid[2, 3] = 9000.0
    s = laid_surface(survey, grid=grid)
    s.xyz_range = "kept"
    r = s.make_xyz_range()
    cxy = s.corners_xy
    np.testing.assert_allclose(r, [[cxy[:, 0].min(), cxy[:, 1].min(), 500.0],
                                   [cxy[:, 0].max(), cxy[:, 1].max(), 9000.0]])
    assert r is not s.make_xyz_range() and s.xyz_range == "kept"
    s.set_xyz_range()
    np.testing.assert_array_equal(s.xyz_range, r)


def node_xy(survey, il, xl):
    return ln2xy(np.array([il, xl]), survey=survey)


@pytest.mark.parametrize(
    "shift_lines, jitter",
    [((0, 0), (0.0, 0.0)), ((3, -4), (0.0, 0.0)), ((-2, 7), (0.3, -0.4)), ((5, 1), (-0.2, 0.45))],
)
def test_translation_snaps_the_record_to_the_nearest_node(survey, shift_lines, jitter):
    record = sidx()
    s = laid_surface(survey, record=record)
    grid = s.gridz["array"]
    before_grid = grid.copy()
    stamps = (s.gridz["arrayLST"], s.gridz["arrayLMT"])
    # a shift of whole lines plus less than half a line in each direction
    step_il, step_xl = np.array(survey.step["iline"]), np.array(survey.step["xline"])
    dxy = shift_lines[0] * step_il + shift_lines[1] * step_xl + jitter[0] * step_il + jitter[1] * step_xl
    s.translate_xyz(dxy[0], dxy[1])
    il, xl = 110 + shift_lines[0], 320 + shift_lines[1]
    assert s.dict_sidx_ln is record
    assert record == sidx(il_frst=il, xl_frst=xl)
    assert s.corners_ln.tolist()[0] == [il, xl]
    np.testing.assert_allclose(s.origin_xy, node_xy(survey, il, xl))
    np.testing.assert_allclose(s.corners_xy, ln2xy(s.corners_ln, survey=survey))
    assert s.gridz["array"] is grid
    np.testing.assert_array_equal(grid, before_grid)
    assert (s.gridz["arrayLST"], s.gridz["arrayLMT"]) == stamps


@pytest.mark.parametrize("z", [5, -600.0])
def test_translation_shifts_depths_in_place_without_sign_rule(z):
    s = laid_surface()
    grid = s.gridz["array"]
    before = grid.copy()
    stamps = (s.gridz["arrayLST"], s.gridz["arrayLMT"])
    s.translate_xyz(z=z)
    assert s.gridz["array"] is grid
    np.testing.assert_array_equal(grid, before + z)
    assert (s.gridz["arrayLST"], s.gridz["arrayLMT"]) == stamps
    assert s.dict_sidx_ln == sidx()


def test_zero_amounts_by_value():
    s = laid_surface()
    s.translate_xyz(0.0, 0, 0.0)
    assert s.dict_sidx_ln == sidx()


@pytest.mark.parametrize(
    "case, error",
    [
        ("six values", TypeError),         # the cube menu's translate_xyz(ax, ay, az, mx, my, mz)
        ("no survey", TypeError),
        ("integer grid, float z", TypeError),
        ("no grid, z", TypeError),
    ],
)
def test_failed_translation_leaves_the_surface_as_it_was(case, error):
    grid = depth_grid().astype(np.int64) if case == "integer grid, float z" else None
    s = laid_surface(grid=grid)
    args = {"six values": (10.0, 0.0, 0.0, 1, 1, 1), "no survey": (30.0, 0.0, 0.0)}.get(case, (30.0, 0.0, 2.5))
    if case == "no survey":
        s.survey = None
    if case == "no grid, z":
        s.gridz["array"] = None
    before = state(s)
    with pytest.raises(error):
        s.translate_xyz(*args)
    assert state(s) == before


@pytest.mark.parametrize("move, words", [
    ((0, 1.8e19, 0), "its inline samples would no longer be apart"),
    ((0, np.uint64(np.iinfo(np.uint64).max), 0), "its inline samples would no longer be apart"),
    ((3e18, 0, 0), "its crossline samples would no longer be apart"),
    ((0, 0, 1.8e19), "its depth samples would no longer be apart"),
    ((0, 0, -1e39), "depth would be"),
])
def test_a_move_out_of_reach_leaves_the_shown_surface_as_it_was(move, words):
    s = laid_surface()
    s.make_vs3d()
    before = state(s)
    with pytest.raises(ValueError, match="The translation moves the surface out of reach: " + words):
        s.translate_xyz(*move)
    assert state(s) == before


def test_a_far_move_within_reach_is_whole():
    s = laid_surface()
    s.make_vs3d()
    s.translate_xyz(0, 1e17, 5.0)
    fresh = laid_surface(record=dict(s.dict_sidx_ln), grid=depth_grid() + 5.0)
    np.testing.assert_array_equal(s.corners_ln, fresh.corners_ln)
    np.testing.assert_array_equal(s.gridz["array"], fresh.gridz["array"])
