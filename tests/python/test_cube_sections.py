"""The cube's section display driven as the host drives it: 2D images and
their axis records, 3D section visuals, the cage, moves, refreshes,
arbitrary-line sections and the value report of a picked cell."""
import logging

import numpy as np
import pytest

from cube_fixtures import make_cube
from display_fakes import SECTION_TYPES, cell_positions, image_cell_centres, make_vidx, map_points
from korvo_plugins.vevoza.boxframe import Cage
from korvo_plugins.vevoza.cut import cut_cube
from korvo_plugins.vevoza.slabpicture import SlabPicture
from survey_support import fake_survey


def numbered_cells(vidx, n):
    """Property n of a numbered cube: 100 * inline index + 10 * crossline
    index + depth index + 1000 * n in every cell."""
    i, j, k = np.indices(tuple(vidx[p + "AMNT"] for p in ("IL_", "XL_", "DP_")))
    return (100.0 * i + 10.0 * j + k + 1000 * n).astype(np.float32)


def numbered_cube(survey=None, *, vidx=None, props=("amp",), name="cube"):
    """A cube on the survey (default a "down" stand-in at 30 degrees) whose
    every cell holds a value of its own; the first property is current and
    the middle sections are shown."""
    survey = fake_survey("down", 30.0) if survey is None else survey
    return make_cube(survey, vidx=make_vidx() if vidx is None else vidx, props=props, name=name,
                     fill=numbered_cells)


def hand_cut(cube, section_type, prop=None):
    prop = cube.current_property if prop is None else prop
    return cut_cube(cube.prop[prop]["array3d"], cube.dict_vidx, section_type, cube.section_number[section_type])


def scene_points(visual):
    return map_points(visual.transform, image_cell_centres(visual._data.shape))


# --- 2D images --------------------------------------------------------------

def test_inline_image_scale_origin_and_axis_record():
    cube = numbered_cube(vidx=make_vidx(il=(10, 1, 3), xl=(100, 2, 101), dp=(200, 4, 151)))
    cube.dict_vidx["XL_LAST"] = 999  # the range is computed, not read
    cube.plot_image_vs("iline")
    image = cube.section_image["iline"]["viewer"]
    np.testing.assert_array_equal(image._data, hand_cut(cube, "iline"))
    assert tuple(image.transform.scale[:2]) == (2, 4) and tuple(image.transform.translate[:2]) == (100, 200)
    assert cube.section_image_info["iline"] == {
        "range": ((100, 300), (200, 800)), "label": ("Crossline number", "Depth"), "unit": (None, "foot")}
    assert list(cube.section_image_info["iline"]) == ["range", "label", "unit"]
    assert image.cmap is cube.prop["amp"]["colormap_vs"] and image.clim == tuple(cube.prop["amp"]["colorClip"])
    assert not hasattr(image, "host_dob")


@pytest.mark.parametrize("section_type, label, unit", [
    ("xline", ("Inline number", "Depth"), (None, "foot")),
    ("depth", ("Inline number", "Crossline number"), (None, None)),
])
def test_other_image_axes(section_type, label, unit):
    cube = numbered_cube()
    cube.plot_image_vs(section_type, parent="2d")
    info = cube.section_image_info[section_type]
    assert info["label"] == label and info["unit"] == unit
    np.testing.assert_array_equal(cube.section_image[section_type]["2d"]._data, hand_cut(cube, section_type))


def test_images_per_viewer_share_one_axis_record():
    cube = numbered_cube()
    cube.plot_image_vs("depth", "a")
    first = cube.section_image["depth"]["a"]
    cube.plot_image_vs("depth", "b")
    cube.plot_image_vs("depth", "a")
    assert set(cube.section_image["depth"]) == {"a", "b"} and cube.section_image["depth"]["a"] is not first
    assert list(cube.section_image_info) == ["depth"]


@pytest.mark.parametrize("setup, section_type, error", [
    (lambda c: None, "aline", KeyError),                               # no such section number
    (lambda c: c.section_number.update(aline=1), "aline", ValueError),  # the cut refuses it
    (lambda c: c.section_number.clear(), "iline", KeyError),
    (lambda c: setattr(c, "current_property", None), "iline", KeyError),
])
def test_image_refused_changes_nothing(setup, section_type, error):
    cube = numbered_cube()
    setup(cube)
    with pytest.raises(error):
        cube.plot_image_vs(section_type)
    assert cube.section_image_info == {} and all(not v for v in cube.section_image.values())


def test_image_is_stored_before_its_axis_record(monkeypatch):
    from korvo_plugins.vevoza import cube as cube_module
    cube = numbered_cube()
    listed = cube_module.vidx_dict2list
    # An inline count that takes no arithmetic fails the range of the axis record.
    monkeypatch.setattr(cube_module, "vidx_dict2list", lambda vidx: listed(vidx)[:3] + [None] + listed(vidx)[4:])
    with pytest.raises(TypeError):
        cube.plot_image_vs("xline")
    assert list(cube.section_image["xline"]) == ["viewer"] and cube.section_image_info == {}


# --- 3D visuals and cage ----------------------------------------------------

def test_make_image_3d_and_cage_store_per_viewer():
    cube = numbered_cube()
    for t in SECTION_TYPES:
        cube.make_image_3d(t)
        cube.make_image_3d(t, parent="v2")
        vis = cube.slabpicture[t]["viewer"]
        assert isinstance(vis, SlabPicture) and vis.host_dob is cube and vis.section_type == t
    cube.plot_cage_vs()
    old = cube.cage["viewer"]
    cube.plot_cage_vs()
    assert isinstance(cube.cage["viewer"], Cage) and cube.cage["viewer"] is not old
    assert cube.cage["viewer"].host_dob is cube


def test_failed_visuals_store_nothing(caplog):
    cube = numbered_cube()
    with caplog.at_level(logging.ERROR, logger="korvo"):
        with pytest.raises(KeyError):
            cube.make_image_3d("aline")
    assert "Unknown section type" in caplog.messages
    del cube.dict_parm
    with pytest.raises(AttributeError):
        cube.plot_cage_vs()
    with pytest.raises(AttributeError):
        cube.make_image_3d("iline")
    assert cube.cage == {} and all(not v for v in cube.slabpicture.values())


# --- moves and renewals -----------------------------------------------------

def test_move_section_moves_recuts_and_renews_images():
    cube = numbered_cube()
    cube.make_image_3d("xline")
    cube.plot_image_vs("xline", "a")
    cube.plot_image_vs("xline", "b")
    target = cube.section_number["xline"] + 2 * cube.dict_vidx["XL_NCRT"]
    cube.move_section("xline", target)
    assert cube.section_number["xline"] == target
    vis = cube.slabpicture["xline"]["viewer"]
    np.testing.assert_array_equal(vis._data, hand_cut(cube, "xline"))
    np.testing.assert_allclose(scene_points(vis), cell_positions(cube, "xline", target, vis._data.shape), atol=1e-6)
    a, b = cube.section_image["xline"]["a"], cube.section_image["xline"]["b"]
    assert a._data is b._data
    np.testing.assert_array_equal(a._data, hand_cut(cube, "xline"))
    # To the number shown: no move, still renewed.
    cube.prop["amp"]["array3d"] += 1
    cube.move_section("xline", target)
    np.testing.assert_array_equal(vis._data, hand_cut(cube, "xline"))


@pytest.mark.parametrize("section_type, number", [("iline", 1000), ("depth", -4), ("xline", float("nan")),
                                                   ("iline", 1e300), ("xline", -1e19)])  # beyond any index
def test_move_outside_the_cube_is_refused_before_anything_moves(section_type, number):
    cube = numbered_cube()
    cube.make_image_3d(section_type)
    vis = cube.slabpicture[section_type]["viewer"]
    matrix, data = vis.transform.matrix.copy(), vis._data
    before = dict(cube.section_number)
    with pytest.raises(ValueError):
        cube.move_section(section_type, number)
    assert cube.section_number == before and vis._data is data
    np.testing.assert_array_equal(vis.transform.matrix, matrix)


def test_move_and_renew_refuse_unknown_types_and_empty_numbers():
    cube = numbered_cube()
    for call in (lambda: cube.move_section("aline", 1), lambda: cube.update_texture("Depth")):
        with pytest.raises(KeyError):
            call()
    cube.section_number.clear()
    with pytest.raises(KeyError):
        cube.move_section("iline", 104)


def test_move_without_visuals_stores_the_number():
    cube = numbered_cube()
    cube.move_section("depth", 1004)
    assert cube.section_number["depth"] == 1004


def test_refresh_follows_the_current_property_everywhere():
    cube = numbered_cube(props=("amp", "vel"))
    for t in SECTION_TYPES:
        cube.make_image_3d(t)
        cube.plot_image_vs(t)
    section = {"type": "aline", "name": "aline_a", "line_grid": np.array([[102, 305], [104, 308], [106, 311]])}
    cube.add_aline_section(section)
    cube.plot_aline_image(section, "a")
    cube.plot_aline_image(section, "b")
    cube.set_current_property(prop_name="vel")
    cube.update_plots_by_prop()
    vel = cube.prop["vel"]
    for t in SECTION_TYPES:
        for vis in (cube.slabpicture[t]["viewer"], cube.section_image[t]["viewer"]):
            np.testing.assert_array_equal(vis._data, hand_cut(cube, t))
            assert vis.cmap is vel["colormap_vs"]
    images = cube.aline_image["aline_a"]
    assert images["a"]._data is images["b"]._data is section["data"]
    np.testing.assert_array_equal(section["data"], vel["array3d"][[0, 1, 2], [0, 1, 2], :].T)


def test_refresh_cuts_every_type_even_without_visuals():
    cube = numbered_cube()
    cuts = []
    cube.get_section = lambda *a, **k: cuts.append(a[1]) or np.zeros((2, 2))
    cube.refresh_section()
    assert cuts == list(SECTION_TYPES)


# --- arbitrary lines ----------------------------------------------------------

def test_aline_section_record_info_and_image(capsys):
    cube = numbered_cube(vidx=make_vidx(il=(100, 1, 50), xl=(1, 1, 50), dp=(200, 4, 151)))
    grid = np.column_stack((np.arange(100, 150), np.arange(1, 51)))
    section = {"type": "aline", "name": "aline_x", "line_grid": grid}
    cube.add_aline_section(section)
    assert "aline section array2d shape:" in capsys.readouterr().out
    assert section["data"].shape == (151, 50)
    assert section["info"] == {"range": ((0, 49), (200, 800)), "label": ("Arbline number", "Depth"),
                               "imageScale": (1, 4), "imageOrigin": (0, 200), "unit": (None, "foot")}
    assert cube.aline_section["aline_x"] is section and cube.aline_image["aline_x"] == {}
    cube.plot_aline_image(section)
    image = cube.aline_image["aline_x"]["viewer"]
    assert tuple(image.transform.scale[:2]) == (1, 4) and tuple(image.transform.translate[:2]) == (0, 200)
    cube.add_aline_section(dict(section))
    assert cube.aline_image["aline_x"] == {}
    with pytest.raises(KeyError):
        cube.plot_aline_image({**section, "name": "never_added"})


@pytest.mark.parametrize("shape, vidx, expected", [
    ((5, 3), {"DP_FRST": 500.0, "DP_NCRT": 4.0}, ((0, 2), (500.0, 516.0))),
    ((5, 1), {"DP_FRST": 500.0, "DP_NCRT": 4.0}, ((0, 0), (500.0, 516.0))),
    ((3, 2), {"DP_FRST": -100, "DP_NCRT": -4}, ((0, 1), (-100, -108))),
])
def test_aline_info(shape, vidx, expected):
    cube = numbered_cube()
    cube.dict_vidx.update(vidx)
    info = cube.get_aline_info(np.zeros(shape))
    assert list(info) == ["range", "label", "imageScale", "imageOrigin", "unit"]
    assert info["range"] == expected and info["imageScale"] == (1, vidx["DP_NCRT"])
    with pytest.raises(ValueError):
        cube.get_aline_info(np.zeros((2, 2, 2)))


# --- value report -------------------------------------------------------------

@pytest.fixture
def report_cube():
    cube = numbered_cube(vidx=make_vidx(il=(1000, 1, 201), xl=(10, 2, 8), dp=(100, 4, 8)), props=("vel", "den", "Zeta"))
    cube.section_number.update(iline=1200, xline=20, depth=112)
    return cube


@pytest.mark.parametrize("section_type, index, location", [
    ("iline", (3, 5), "Cube Iline = 1200, Xline=20, Depth=112"),
    ("xline", (np.int64(3), np.int64(5)), "Cube Iline = 1005, Xline=20, Depth=112"),
    ("depth", (3.9, 5.2), "Cube Iline = 1005, Xline=16, Depth=112"),
])
def test_report_of_a_picked_cell(caplog, report_cube, section_type, index, location):
    with caplog.at_level(logging.INFO, logger="korvo"):
        report_cube.print_section_val(section_type, index)
    values = ["{} = {}".format(p, hand_cut(report_cube, section_type, p)[3, 5]) for p in ("Zeta", "den", "vel")]
    assert caplog.messages == [location] + values


@pytest.mark.parametrize("section_type, index, error, logged", [
    ("aline", (0, 0), KeyError, 0),
    ("iline", (1, 2, 3), ValueError, 0),
    ("iline", (50, 0), IndexError, 1),
    ("iline", (-1, 0), IndexError, 1),
])
def test_report_failures(caplog, report_cube, section_type, index, error, logged):
    with caplog.at_level(logging.INFO, logger="korvo"):
        with pytest.raises(error):
            report_cube.print_section_val(section_type, index)
    assert len(caplog.messages) == logged


def test_report_of_other_types_and_without_properties(caplog, report_cube):
    report_cube.section_number["other"] = 1
    with pytest.raises(NotImplementedError):
        report_cube.print_section_val("other", (0, 0))
    report_cube.prop.clear()
    with caplog.at_level(logging.INFO, logger="korvo"):
        report_cube.print_section_val("iline", (0, 0))
    assert caplog.messages == ["Cube Iline = 1200, Xline=10, Depth=100"]


# --- one geometry through edits ----------------------------------------------

def fresh_matches(cube):
    """Every 3D visual of the cube where a fresh one would stand, showing
    the section its number names; every 2D image showing that section."""
    for t in SECTION_TYPES:
        for vis in cube.slabpicture[t].values():
            np.testing.assert_array_equal(vis._data, hand_cut(cube, t))
            fresh = SlabPicture(cube, t)
            np.testing.assert_allclose(scene_points(vis), scene_points(fresh), atol=1e-6)
            np.testing.assert_allclose(scene_points(vis),
                                       cell_positions(cube, t, cube.section_number[t], vis._data.shape), atol=1e-6)
        for image in cube.section_image[t].values():
            np.testing.assert_array_equal(image._data, hand_cut(cube, t))
    fresh = Cage()
    fresh.transform_to_cube(cube)
    corners = np.array([[u, v, w] for u in (0, 1) for v in (0, 1) for w in (0, 1)], float)
    for cage in cube.cage.values():
        np.testing.assert_allclose(map_points(cage.transform, corners), map_points(fresh.transform, corners),
                                   atol=1e-6)


@pytest.mark.parametrize("thumb, azimuth", [("up", 30.0), ("down", 30.0), ("down", -110.0)])
def test_sections_follow_translations_flips_and_moves(thumb, azimuth):
    survey = fake_survey(thumb, azimuth)
    cube = numbered_cube(survey, vidx=make_vidx(il=(102, 2, 6), xl=(305, 3, 7), dp=(1000, 4, 9)))
    for t in SECTION_TYPES:
        cube.make_image_3d(t)
        cube.plot_image_vs(t)
    cube.plot_cage_vs()
    fresh_matches(cube)

    def shift(lines_il, lines_xl, samples):
        """Map shift of whole inline and crossline steps and depth samples."""
        a = np.radians(azimuth)
        along = np.array([np.cos(a), np.sin(a)]) * 12.5
        across = np.array([-np.sin(a), np.cos(a)]) * 25.0 * (1 if thumb == "up" else -1)
        dx, dy = lines_il * across + lines_xl * along
        return dx, dy, samples * 4

    steps = [
        lambda: cube.translate_xyz(*shift(2, -3, 5)),
        lambda: [cube.move_section(t, cube.section_number[t] + d)
                 for t, d in (("iline", 2), ("xline", -6), ("depth", 8))],
        lambda: cube.translate_xyz(*shift(-1, 4, -2)),
        cube.flip_depth,
        lambda: [cube.move_section(t, cube.section_number[t] + d)
                 for t, d in (("iline", -4), ("xline", 3), ("depth", 12))],
        lambda: cube.translate_xyz(*shift(1, 1, 3)),
    ]
    for step in steps:
        step()
        for t in SECTION_TYPES:
            cube.update_texture(t)
        fresh_matches(cube)


# --- a real pick ----------------------------------------------------------------

@pytest.mark.slow
def test_rendered_pick_reports_inline_crossline_and_depth(caplog):
    from display_fakes import click_at, close_viewer, make_viewer, show_alone
    cube = numbered_cube(fake_survey("up", 30.0), vidx=make_vidx(il=(102, 2, 4), xl=(305, 3, 5), dp=(1000, 30, 6)))
    cube.make_image_3d("xline")
    cube.make_image_3d("depth")
    canvas, view = make_viewer()
    try:
        picked = []
        for section_type, elevation, azimuth, cell in (("xline", -10, 120, (4, 2)), ("depth", 90, 0, (3, 1))):
            vis = cube.slabpicture[section_type]["viewer"]
            show_alone(canvas, view, vis, elevation, azimuth)
            caplog.clear()
            with caplog.at_level(logging.INFO, logger="korvo"):
                vis.query_in_3d(canvas, click_at(vis, (cell[1] + 0.5, cell[0] + 0.5)))
            picked.append(caplog.messages[:2])
    finally:
        close_viewer(canvas)
    v = cube.dict_vidx
    xline, depth = cube.section_number["xline"], cube.section_number["depth"]
    value = lambda t, cell: hand_cut(cube, t)[cell]
    assert picked == [
        ["Cube Iline = {}, Xline={}, Depth={}".format(v["IL_FRST"] + 2 * v["IL_NCRT"], xline, 1000 + 4 * 30),
         "amp = {}".format(value("xline", (4, 2)))],
        ["Cube Iline = {}, Xline={}, Depth={}".format(v["IL_FRST"] + v["IL_NCRT"], v["XL_FRST"] + 3 * v["XL_NCRT"],
                                                      depth),
         "amp = {}".format(value("depth", (3, 1)))],
    ]
