"""Cubes numbered either way along each axis: every section cell, cage corner
and surface node is drawn at ln2xy of its numbers and at minus its depth, on
rotated surveys of both handednesses, through moves, translations and depth
flips; a number between grid lines is taken as the line its cut shows; cubes
whose numbers grow are placed exactly as they always were."""
import json
import logging
import os
import re

import numpy as np
import pytest

import cube_fixtures
from display_fakes import (INCREMENT_SIGNS, SECTION_TYPES, SURVEYS, FakeCube, cage_corners, cell_positions,
                           make_survey, picture_centres, sheet_vertex_cells, signed_vidx, signs_id, survey_id)
from gsurface_support import laid_surface, make_survey as real_survey
from korvo_plugins.vevoza.boxframe import Cage
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.vevoza.cut import cut_cube
from korvo_plugins.vevoza.slabpicture import SlabPicture
from korvo_plugins.vevoza.slabsheet import SlabSheet
from korvo.utils.convert_grid import ln2xy
from store_support import load_as_host, save_as_host

BASELINE = os.path.join(os.path.dirname(__file__), "data", "growing_number_placements.json")


AXIS_PREFIX = {"iline": "IL_", "xline": "XL_", "depth": "DP_"}


def increment(cube, section_type):
    return cube.dict_vidx[AXIS_PREFIX[section_type] + "NCRT"]


def assert_cells_where_numbers_say(cube, visual):
    n = cube.section_number[visual.section_type]
    if isinstance(visual, SlabSheet):
        data, got, _ = sheet_vertex_cells(visual)
    else:
        data, got = visual._data, picture_centres(visual)
    np.testing.assert_allclose(got, cell_positions(cube, visual.section_type, n, data.shape), atol=1e-6,
                               err_msg="{} {}".format(type(visual).__name__, visual.section_type))


def assert_cage_where_numbers_say(cube, cage):
    got, want = cage_corners(cage, cube)
    np.testing.assert_allclose(got, want, atol=1e-6)


@pytest.mark.parametrize("signs", INCREMENT_SIGNS, ids=signs_id)
@pytest.mark.parametrize("survey", SURVEYS, ids=survey_id)
def test_sections_and_cage_stand_on_their_numbers(survey, signs):
    cube = FakeCube(make_survey(*survey), signed_vidx(signs))
    for section_type in SECTION_TYPES:
        visuals = [SlabPicture(cube, section_type), SlabSheet(cube, section_type)]
        for visual in visuals:
            assert_cells_where_numbers_say(cube, visual)
        # Moved two lines (samples) on: where the numbers and a fresh visual say.
        a = cube.section_number[section_type]
        b = a + 2 * increment(cube, section_type)
        for visual in visuals:
            visual.move_section(a, b)
        cube.section_number[section_type] = b
        for visual in visuals:
            assert_cells_where_numbers_say(cube, visual)
        np.testing.assert_allclose(picture_centres(visuals[0]),
                                   picture_centres(SlabPicture(cube, section_type)), atol=1e-6)
    cage = Cage()
    cage.transform_to_cube(cube)
    assert_cage_where_numbers_say(cube, cage)


def test_growing_numbers_are_placed_as_before():
    # Transforms recorded before visuals took the direction of each step
    # from its increment; with growing numbers nothing may move.
    with open(BASELINE) as f:
        baseline = json.load(f)
    got = {}
    for survey in SURVEYS:
        cube = FakeCube(make_survey(*survey))
        key = survey_id(survey)
        for section_type in SECTION_TYPES:
            got["{}/picture/{}".format(key, section_type)] = SlabPicture(cube, section_type).transform.matrix
            got["{}/sheet/{}".format(key, section_type)] = SlabSheet(cube, section_type).transform.matrix
        cage = Cage()
        cage.transform_to_cube(cube)
        got[key + "/cage"] = cage.transform.matrix
        thumb, azimuth = survey
        surface = laid_surface(real_survey(azimuth, thumb))
        surface.make_vs3d()
        got[key + "/surface"] = surface.vs3d["viewer"].transform.matrix
    assert got.keys() == baseline.keys()
    for key, matrix in got.items():
        np.testing.assert_allclose(matrix, baseline[key], rtol=0, atol=1e-9, err_msg=key)


def real_cube(survey, signs):
    """A cube of the cube module on a real rotated survey, numbered with the
    given signs, with its three section images and a cage."""
    si, sx, sd = signs
    vidx = cube_fixtures.make_vidx(il=(120 if si > 0 else 140, 2 * si, 11), xl=(310 if sx > 0 else 350, 2 * sx, 21),
                                   dp=(100 if sd > 0 else 300, 4 * sd, 51))
    cube = cube_fixtures.make_cube(Cube, survey=survey, vidx=vidx)
    for section_type in SECTION_TYPES:
        cube.make_image_3d(section_type)
    cube.plot_cage_vs()
    return cube


@pytest.mark.parametrize("signs", INCREMENT_SIGNS, ids=signs_id)
@pytest.mark.parametrize("azimuth, thumb", [(30.0, "up"), (200.0, "down")])
def test_visuals_follow_translations_flips_and_moves(azimuth, thumb, signs):
    survey = real_survey(azimuth, thumb)
    cube = real_cube(survey, signs)
    il_step, xl_step = np.array(survey.step["iline"]), np.array(survey.step["xline"])

    def move_all():
        for section_type in SECTION_TYPES:
            cube.move_section(section_type, cube.section_number[section_type] - 3 * increment(cube, section_type))

    steps = [
        lambda: cube.translate_xyz(*(2 * il_step - 3 * xl_step), 8),
        cube.flip_depth,
        move_all,
        lambda: cube.translate_xyz(*(-il_step + 5 * xl_step), -12),
        cube.flip_depth,
    ]
    for step in steps:
        step()
        for section_type in SECTION_TYPES:
            shown = cube.slabpicture[section_type]["viewer"]
            assert_cells_where_numbers_say(cube, shown)
            np.testing.assert_allclose(picture_centres(shown), picture_centres(SlabPicture(cube, section_type)),
                                       atol=1e-6)
        assert_cage_where_numbers_say(cube, cube.cage["viewer"])


@pytest.mark.parametrize("azimuth, thumb", [(30.0, "up"), (-120.0, "down")])
def test_cube_from_corners_numbered_against_the_survey_is_drawn_where_its_numbers_say(tmp_path, azimuth, thumb):
    # The usual way falling numbers arise: corners whose axis ends carry the
    # smaller numbers and depths, read back through the project store.
    survey = real_survey(azimuth, thumb)
    (ox, oy), (xx, xy), (ix, iy) = ln2xy(np.array([[140.0, 350.0], [140.0, 310.0], [120.0, 350.0]]), survey=survey)
    vxyz = {"AXIS_ORX": ox, "AXIS_ORY": oy, "AXIS_ORZ": 300.0, "AXIS_XLX": xx, "AXIS_XLY": xy, "AXIS_XLZ": 300.0,
            "AXIS_ILX": ix, "AXIS_ILY": iy, "AXIS_ILZ": 300.0, "AXIS_DPZ": 100.0}
    made = Cube("cube")
    made.make_from_vxyz(vxyz, {"IL_AMNT": 11, "XL_AMNT": 21, "DP_AMNT": 51}, survey,
                        cube_fixtures.ramp({"IL_AMNT": 11, "XL_AMNT": 21, "DP_AMNT": 51}), dataVelType="vel")
    assert [made.dict_vidx[k] for k in ("IL_NCRT", "XL_NCRT", "DP_NCRT")] == pytest.approx([-2, -2, -4])
    made.set_current_property(prop_name="vel")
    made.set_section_number()
    save_as_host(made, tmp_path / "p.db")
    loaded = Cube("cube")
    loaded.set_survey(survey)
    load_as_host(loaded, tmp_path / "p.db", False)
    for cube in (made, loaded):
        for section_type in SECTION_TYPES:
            cube.make_image_3d(section_type)
            assert_cells_where_numbers_say(cube, cube.slabpicture[section_type]["viewer"])
        cube.plot_cage_vs()
        assert_cage_where_numbers_say(cube, cube.cage["viewer"])


# Numbers between grid lines, in steps from a line: a third of a step, half
# a step (the cut rounds halves to even, so from the middle lines of
# real_cube, indexes 5, 10 and 25, half a step goes on for two of them and
# stays for one) and 1.7 steps.
OFF_GRID = [1 / 3, 0.5, 1.7]
REPORTED = {"iline": 0, "xline": 1, "depth": 2}  # place of the number in "Cube Iline = .., Xline=.., Depth=.."


def shown_line(cube, section_type, number):
    """The grid line whose data a cut at `number` shows (nearest, halves to even)."""
    first, inc = cube.dict_vidx[AXIS_PREFIX[section_type] + "FRST"], increment(cube, section_type)
    return first + inc * int(np.rint((number - first) / inc))


def assert_one_line_everywhere(cube, section_type, line, caplog):
    """The cube stores `line`, its visual stands on it and shows its data,
    and a picked cell reports it."""
    assert cube.section_number[section_type] == pytest.approx(line, abs=1e-9)
    shown = cube.slabpicture[section_type]["viewer"]
    data = cut_cube(cube.prop["vel"]["array3d"], cube.dict_vidx, section_type, line)
    np.testing.assert_array_equal(shown._data, data)
    np.testing.assert_allclose(picture_centres(shown), cell_positions(cube, section_type, line, shown._data.shape),
                               atol=1e-6)
    np.testing.assert_allclose(picture_centres(shown), picture_centres(SlabPicture(cube, section_type)), atol=1e-6)
    caplog.clear()
    with caplog.at_level(logging.INFO, logger="korvo"):
        cube.print_section_val(section_type, (1, 2))
    location = [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?", caplog.messages[0])]
    assert location[REPORTED[section_type]] == pytest.approx(line, abs=1e-9), caplog.messages[0]
    assert caplog.messages[1] == "vel = {}".format(data[1, 2])


@pytest.mark.parametrize("steps", OFF_GRID, ids=lambda s: "{:.3g}".format(s))
@pytest.mark.parametrize("signs", INCREMENT_SIGNS, ids=signs_id)
@pytest.mark.parametrize("section_type", SECTION_TYPES)
def test_a_move_between_lines_shows_places_stores_and_reports_one_line(caplog, section_type, signs, steps):
    cube = real_cube(real_survey(30.0, "up"), signs)
    inc = increment(cube, section_type)
    start = cube.section_number[section_type]
    for number in (start + steps * inc, start - (1 + steps) * inc):  # on, then back past the start
        line = shown_line(cube, section_type, number)
        assert line != number
        cube.move_section(section_type, number)
        assert_one_line_everywhere(cube, section_type, line, caplog)


@pytest.mark.parametrize("signs", INCREMENT_SIGNS, ids=signs_id)
def test_section_numbers_set_between_lines_are_the_lines_shown(caplog, signs):
    # As a store or a caller hands them over: the record is kept, its
    # numbers become the lines their sections show.
    cube = real_cube(real_survey(200.0, "down"), signs)
    given = {t: cube.section_number[t] + s * increment(cube, t) for t, s in zip(SECTION_TYPES, OFF_GRID)}
    lines = {t: shown_line(cube, t, n) for t, n in given.items()}
    cube.set_section_number(given)
    assert cube.section_number is given
    for section_type in SECTION_TYPES:
        cube.make_image_3d(section_type)
        assert_one_line_everywhere(cube, section_type, lines[section_type], caplog)


@pytest.mark.parametrize("signs", INCREMENT_SIGNS, ids=signs_id)
def test_visuals_of_a_number_between_lines_stand_on_the_line_they_show(signs):
    cube = FakeCube(make_survey("up", -120.0), signed_vidx(signs))
    for section_type, steps in zip(SECTION_TYPES, OFF_GRID):
        number = cube.section_number[section_type] + steps * increment(cube, section_type)
        cube.section_number[section_type] = number
        line = shown_line(cube, section_type, number)
        for visual in (SlabPicture(cube, section_type), SlabSheet(cube, section_type)):
            data, got = ((visual._data, picture_centres(visual)) if isinstance(visual, SlabPicture)
                         else sheet_vertex_cells(visual)[:2])
            np.testing.assert_array_equal(data, cube.get_section("amp", section_type, line))
            np.testing.assert_allclose(got, cell_positions(cube, section_type, line, data.shape), atol=1e-6,
                                       err_msg="{} {}".format(type(visual).__name__, section_type))
