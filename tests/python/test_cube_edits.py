"""Translation and depth flip: the records, the section numbers and the
transforms of the 3D visuals the cube holds, which must keep agreeing."""
import logging
from fractions import Fraction

import numpy as np
import pytest

from korvo_plugins.vevoza.cut import cut_cube
from korvo_plugins.vevoza import cube as cube_mod

from cube_fixtures import (SECTION_TYPES, add_fake_visuals, assert_visuals_where_fresh_ones_stand,
                           cube_survey, make_cube, make_vidx, node_xy)

Cube = cube_mod.Cube

WARNING = "Non-one multiplier is not supported"


@pytest.mark.parametrize("args, kwargs, warnings", [
    ((), {"mx": 2}, 1), ((0, 0, 0, 2, 3, 4), {}, 1), ((), {"mx": 1.0, "mz": 1}, 0),
])
def test_multipliers_are_accepted_warned_about_and_not_applied(caplog, args, kwargs, warnings):
    caplog.set_level(logging.INFO, logger="korvo")
    cube = make_cube()
    vidx = dict(cube.dict_vidx)
    cube.translate_xyz(*args, **kwargs)
    assert caplog.messages.count(WARNING) == warnings
    assert cube.dict_vidx == vidx


def test_depth_shift_worked_example():
    # a positive az makes the cube deeper: its visuals move down, z = -depth
    cube = make_cube(vidx=make_vidx(dp=(100, 4, 51)))
    add_fake_visuals(cube, ("a", "b"))
    cube.translate_xyz(az=10)
    v = cube.dict_vidx
    assert (v["DP_FRST"], v["DP_LAST"], cube.dict_parm["SAMPLE_START"]) == (110, 310, 110)
    assert cube.dict_vxyz["AXIS_ORZ"] == 110 and cube.section_number["depth"] == 210
    assert_visuals_where_fresh_ones_stand(cube)
    np.testing.assert_allclose(cube.cage["a"].transform.map([0, 0, 0])[:3], [*node_xy(100, 10), -110])
    assert cube.slabpicture["depth"]["b"].transform.map([0, 0, 0])[2] == pytest.approx(-210)


def test_origin_snaps_to_the_line_grid_and_lasts_follow_the_counts():
    cube = make_cube(vidx=make_vidx(il=(100, 2, 11)))
    cube.dict_vidx["IL_LAST"] = 999  # recomputed, whatever it was
    cube.translate_xyz(ay=26)  # a shade more than one inline number
    v = cube.dict_vidx
    assert (v["IL_FRST"], v["IL_LAST"], v["IL_NCRT"], v["IL_AMNT"]) == (101, 121, 2, 11)
    assert cube.origin_ln.tolist() == [101, 10]
    np.testing.assert_allclose(cube.origin_xy, node_xy(101, 10))
    assert (cube.dict_vxyz["AXIS_ORX"], cube.dict_vxyz["AXIS_ORY"]) == node_xy(101, 10)


def test_fractional_shift_starts_are_exact_and_visuals_follow_the_records():
    cube = make_cube()
    add_fake_visuals(cube)
    x, y = cube.dict_vxyz["AXIS_ORX"], cube.dict_vxyz["AXIS_ORY"]
    cube.translate_xyz(ax=12.5)  # one crossline: 1000.0 + 12.5 held exactly
    assert cube.origin_xyz.dtype == np.float64
    assert cube.dict_parm["TRACE_START"] == x + 12.5 and cube.dict_vidx["XL_FRST"] == 11
    assert_visuals_where_fresh_ones_stand(cube)
    cube.translate_xyz(ax=5, ay=-3)  # snaps back onto the same node: nothing moves
    assert cube.dict_parm["TRACE_START"] == x + 12.5 + 5 and cube.dict_parm["PANEL_START"] == y - 3
    assert cube.dict_vidx["XL_FRST"] == 11 and cube.dict_vidx["IL_FRST"] == 100
    np.testing.assert_allclose(cube.cage["viewer"].transform.map([0, 0, 0])[:2], (x + 12.5, y))
    assert_visuals_where_fresh_ones_stand(cube)


@pytest.mark.parametrize("shift", [12.5, np.float32(12.5), Fraction(25, 2), np.array(12.5)])
def test_shifts_of_any_real_number_type(shift):
    cube = make_cube()
    x = cube.dict_vxyz["AXIS_ORX"]
    cube.translate_xyz(ax=shift)
    assert cube.dict_parm["TRACE_START"] == x + 12.5 and cube.dict_vidx["XL_FRST"] == 11


def test_range_corners_and_trace_lists_follow_a_translation():
    cube = make_cube()
    traces = cube.get_traces_ln()
    cube.get_traces_xy()
    cube.translate_xyz(25.0, 50.0, 8)
    fresh = make_cube(vidx=make_vidx(il=(102, 2, 11), xl=(12, 1, 21), dp=(108, 4, 51)))
    np.testing.assert_allclose(cube.xyz_range, fresh.xyz_range)
    np.testing.assert_allclose(cube.vertexes, fresh.vertexes)
    assert not hasattr(cube, "traces_xy")
    np.testing.assert_array_equal(cube.get_traces_ln(), traces + [2, 2])
    np.testing.assert_allclose(cube.get_traces_xy(), fresh.get_traces_xy())


@pytest.mark.parametrize("thumb", ["up", "down"])
def test_sections_keep_their_data_through_translations_and_flips(thumb):
    survey = cube_survey(thumb)
    cube = make_cube(survey)
    add_fake_visuals(cube, ("v1", "v2"))
    values = cube.prop["vel"]["array3d"]
    shown = {t: cut_cube(values, cube.dict_vidx, t, cube.section_number[t]) for t in SECTION_TYPES}
    sign = 1 if thumb == "up" else -1
    steps = [
        lambda: cube.translate_xyz(2 * 12.5, sign * 3 * 25.0, 8),  # 2 crosslines, 3 inlines, 2 samples
        lambda: cube.flip_depth(),
        lambda: cube.translate_xyz(-12.5, 0, -4),
        lambda: cube.flip_depth(),
        lambda: cube.translate_xyz(0, -sign * 25.0, 12),
    ]
    for step in steps:
        step()
        assert_visuals_where_fresh_ones_stand(cube)
        for t in SECTION_TYPES:
            np.testing.assert_array_equal(cut_cube(values, cube.dict_vidx, t, cube.section_number[t]),
                                          shown[t], err_msg=t)


@pytest.mark.parametrize("thumb", ["up", "down"])
def test_arbitrary_lines_keep_their_traces_through_translations(thumb):
    cube = make_cube(cube_survey(thumb))  # inlines 100 to 120, crosslines 10 to 30
    grid = np.array([[102, 12], [104, 14], [106, 16], [108, 18]])
    cube.add_aline_section({"type": "aline", "name": "aline_a", "line_grid": grid})
    record = cube.aline_section["aline_a"]
    cube.plot_aline_image(record)
    shown = record["data"].copy()
    sign = 1 if thumb == "up" else -1
    # 15 crosslines and 6 inlines on, past where the line stood; a flip; back 4 crosslines.
    steps = [(lambda: cube.translate_xyz(15 * 12.5, sign * 6 * 25.0, 8), (6, 15)),
             (cube.flip_depth, (0, 0)),
             (lambda: cube.translate_xyz(-4 * 12.5, 0, -4), (0, -4))]
    moved = grid
    for step, (d_il, d_xl) in steps:
        step()
        moved = moved + [d_il, d_xl]
        np.testing.assert_array_equal(record["line_grid"], moved)
        cube.refresh_section()
        np.testing.assert_array_equal(record["data"], shown)
        np.testing.assert_array_equal(cube.aline_image["aline_a"]["viewer"]._data, shown)
    np.testing.assert_array_equal(grid, [[102, 12], [104, 14], [106, 16], [108, 18]])  # the caller's own


def test_flip_worked_example_and_flip_twice():
    cube = make_cube(vidx=make_vidx(dp=(100, 4, 51)))
    add_fake_visuals(cube)
    before = {name: dict(getattr(cube, name)) for name in ("dict_vidx", "dict_vxyz", "dict_parm",
                                                          "section_number")}
    range_before = cube.xyz_range.copy()
    matrices = {id(v): v.transform.matrix.copy() for v in cube.cage.values()}
    cube.flip_depth()
    v, p = cube.dict_vidx, cube.dict_parm
    assert (v["DP_FRST"], v["DP_LAST"], v["DP_NCRT"]) == (-100, -300, -4)
    assert (p["SAMPLE_INC"], p["SAMPLE_START"], cube.section_number["depth"]) == (-4, -100, -200)
    assert type(v["DP_FRST"]) is int
    assert [cube.dict_vxyz[k] for k in ("AXIS_ORZ", "AXIS_DPZ", "AXIS_XLZ", "AXIS_ILZ")] == [-100, -300, -100, -100]
    # range and corners describe the flipped cube, as the mirrored visuals show it
    np.testing.assert_allclose(cube.xyz_range[:, 2], [100, 300])
    np.testing.assert_allclose(cube.xyz_range[:, :2], range_before[:, :2])
    assert_visuals_where_fresh_ones_stand(cube)
    cube.flip_depth()
    for name, record in before.items():
        assert getattr(cube, name) == record, name
    np.testing.assert_array_equal(cube.xyz_range, range_before)
    for visual in cube.cage.values():
        np.testing.assert_allclose(visual.transform.matrix, matrices[id(visual)])


@pytest.mark.parametrize("spoil, error", [
    (lambda c: delattr(c, "dict_parm"), AttributeError),        # a cube loaded without a survey
    (lambda c: c.section_number.pop("depth"), KeyError),
    (lambda c: c.dict_vxyz.pop("AXIS_ILZ"), KeyError),
    (lambda c: c.dict_parm.update(SAMPLE_START="top"), TypeError),
    (lambda c: setattr(c.cage["viewer"], "transform", None), AttributeError),
])
def test_flip_checks_everything_before_changing_anything(spoil, error):
    cube = make_cube()
    add_fake_visuals(cube)
    spoil(cube)
    records = [dict(r) for r in (cube.dict_vidx, cube.dict_vxyz, cube.section_number)]
    matrix = cube.slabpicture["depth"]["viewer"].transform.matrix.copy()
    with pytest.raises(error):
        cube.flip_depth()
    assert [cube.dict_vidx, cube.dict_vxyz, cube.section_number] == records
    np.testing.assert_array_equal(cube.slabpicture["depth"]["viewer"].transform.matrix, matrix)


@pytest.mark.parametrize("args, spoil, error", [
    ((float("nan"),), None, ValueError),
    (("1",), None, TypeError),
    ((True,), None, TypeError),
    ((10,), lambda c: setattr(c, "survey", None), TypeError),
    ((10,), lambda c: setattr(c.slabpicture["xline"]["viewer"], "transform", object()), AttributeError),
    ((10,), lambda c: c.dict_vidx.pop("XL_AMNT"), KeyError),
    ((10,), lambda c: c.aline_section.update(aline_b={"type": "aline", "name": "aline_b", "line_grid": [100, 10]}),
     ValueError),  # a line grid that names no traces
])
def test_translation_refusals_leave_the_records(args, spoil, error):
    cube = make_cube()
    add_fake_visuals(cube)
    if spoil:
        spoil(cube)
    records = [dict(r) for r in (cube.dict_vidx, cube.dict_vxyz, cube.dict_parm, cube.section_number)]
    with pytest.raises(error):
        cube.translate_xyz(*args)
    assert [cube.dict_vidx, cube.dict_vxyz, cube.dict_parm, cube.section_number] == records


def test_volume_index_is_put_back_when_the_corner_record_fails(monkeypatch):
    cube = make_cube()
    vidx = dict(cube.dict_vidx)

    def failing(dict_vidx, survey):
        raise RuntimeError("no corners")

    monkeypatch.setattr(cube_mod, "get_vxyz_from_vidx", failing)
    with pytest.raises(RuntimeError):
        cube.translate_xyz(25, 50, 4)
    assert cube.dict_vidx == vidx


def test_edits_without_visuals_change_the_records_only():
    cube = make_cube()
    cube.translate_xyz(0, 0, 0)
    cube.flip_depth()
    assert cube.cage == {} and cube.slabpicture == {"iline": {}, "xline": {}, "depth": {}}
    assert cube.dict_vidx["DP_FRST"] == -100
