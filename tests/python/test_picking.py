"""Picking a cell of a section image by identifier colours: the guarded
render and its decoding against a scripted canvas, then real clicks on a
rendered vispy canvas (PyQt5 under xvfb with Mesa's software GL)."""
import logging
from types import SimpleNamespace

import numpy as np
import pytest

import cube_fixtures
from display_fakes import (INCREMENT_SIGNS, FakeCube, ScriptedCanvas, block_of, cell_positions, click_at, show_alone,
                           signed_vidx, signs_id)
from korvo_plugins.vevoza.slabpicture import SlabPicture
from survey_support import fake_survey, make_survey

@pytest.fixture
def picture():
    cube = FakeCube(fake_survey("down", 60.0))
    return SlabPicture(cube, "iline")  # 6 depth samples x 5 crosslines


def appearance(vis):
    return vis._data, vis.cmap, vis.clim, vis._vshare.gl_state.get("blend")


def test_render_shows_identifier_colours_unblended_and_restores(picture):
    data, cmap, clim, _ = appearance(picture)
    canvas = ScriptedCanvas(picture, block_of([0] * 12 + [8] + [0] * 12))
    picture.query_in_3d(canvas, SimpleNamespace(pos=(40, 30)))
    (call,) = canvas.calls
    assert call["region"] == (38, 68, 5, 5) and tuple(call["bgcolor"]) == (0, 0, 0, 0)
    assert call["blend"] is False and call["colortransform"] is True
    shown = call["data"]
    assert shown.shape == (6, 5, 4) and shown.dtype == np.float32
    ids = np.rint(shown * 255).astype(np.uint8).view(np.uint32)[..., 0]
    np.testing.assert_array_equal(ids, np.arange(1, 31).reshape(6, 5))
    assert picture._data is data and picture.cmap is cmap and picture.clim == clim
    assert picture._vshare.gl_state["blend"] is True
    assert picture.host_dob.reports == [("iline", (1, 2))]  # identifier 8: row 1, column 2


@pytest.mark.parametrize("ids, report", [
    ([0] * 12 + [30] + [0] * 12, (5, 4)),                        # the last cell
    ([0] * 12 + [1] + [0] * 12, (0, 0)),
    ([7, 7, 9] + [0] * 22, (1, 1)),                              # beside the edge: most frequent neighbour
    ([0] * 25, None),                                            # background only
    ([7, 7] + [0] * 10 + [0xFF101010] + [0] * 12, None),         # another visual drawn opaque there
    ([0] * 12 + [31] + [0] * 12, None),                          # one past the last cell
])
def test_decoded_clicks(picture, capsys, ids, report):
    picture.query_in_3d(ScriptedCanvas(picture, block_of(ids)), SimpleNamespace(pos=(10, 10)))
    out = capsys.readouterr().out
    if report is None:
        assert out == "No vertex is clicked\n" and picture.host_dob.reports == []
    else:
        assert out == "" and picture.host_dob.reports == [("iline", report)]


def test_identifier_256_on_a_large_section():
    cube = FakeCube(fake_survey(), vidx=None)
    cube.prop["amp"]["array3d"] = np.zeros((4, 20, 30), np.float32)
    cube.dict_vidx.update(XL_AMNT=20, XL_LAST=305 + 3 * 19, DP_AMNT=30, DP_LAST=1000 + 4 * 29)
    vis = SlabPicture(cube, "iline")  # 30 x 20 cells
    canvas = ScriptedCanvas(vis, block_of([0] * 12 + [256] + [0] * 12))
    vis.query_in_3d(canvas, SimpleNamespace(pos=(0, 0)))
    assert tuple(canvas.calls[0]["data"][12, 15]) == (0, np.float32(1 / 255), 0, 0)
    assert cube.reports == [("iline", (12, 15))]


def test_failed_render_restores_the_visual_and_propagates(picture):
    before = appearance(picture)
    canvas = ScriptedCanvas(picture, fail=RuntimeError("GL context lost"))
    with pytest.raises(RuntimeError, match="GL context lost"):
        picture.query_in_3d(canvas, SimpleNamespace(pos=(10, 10)))
    after = appearance(picture)
    assert after[0] is before[0] and after[1] is before[1] and after[2] == before[2]
    assert after[3] is True and picture.host_dob.reports == []


@pytest.mark.parametrize("canvas_pixels, error", [
    (np.zeros((5, 5, 3), np.uint8), ValueError),   # not RGBA
    (np.zeros((5, 5, 4), np.float32), TypeError),  # not bytes
])
def test_bad_pixels_are_refused_after_restoring(picture, canvas_pixels, error):
    data = picture._data
    with pytest.raises(error):
        picture.query_in_3d(ScriptedCanvas(picture, canvas_pixels), SimpleNamespace(pos=(10, 10)))
    assert picture._data is data


def test_failures_before_the_render_change_nothing(picture):
    data = picture._data
    with pytest.raises(AttributeError):
        picture.query_in_3d(object(), SimpleNamespace(pos=(1, 1)))
    picture.set_data(np.zeros((2, 3, 4), np.float32))
    with pytest.raises(ValueError, match="too many values to unpack"):
        picture.query_in_3d(ScriptedCanvas(picture, block_of([0] * 25)), SimpleNamespace(pos=(1, 1)))
    picture.set_data(data)


# --- real rendering ---------------------------------------------------------

def click_on_scene_point(visual, point):
    """A click event at the canvas position of a point of the scene."""
    local = visual.transform.imap(np.append(point, 1.0))
    p = visual.get_transform("visual", "canvas").map(local)
    return SimpleNamespace(pos=p[:2] / p[3])


@pytest.mark.parametrize("signs", [(1, 1, 1), (-1, 1, 1), (1, -1, -1), (-1, -1, 1)], ids=signs_id)
@pytest.mark.parametrize("section_type, elevation, azimuth, thumb", [
    ("depth", 90, 0, "up"),
    ("depth", 90, 0, "down"),
    ("iline", 10, 30, "down"),    # seen face on: inlines run along 30 degrees
    ("xline", -10, 120, "up"),
])
def test_click_on_a_rendered_section_reports_that_cell(viewer, capsys, section_type, elevation, azimuth, thumb,
                                                       signs):
    # Depth samples as far apart as the lines, so every cell is many pixels tall.
    cube = FakeCube(fake_survey(thumb, 30.0), signed_vidx(signs, dp_step=30))
    vis = SlabPicture(cube, section_type)
    canvas, view = viewer
    show_alone(canvas, view, vis, elevation, azimuth)
    rows, cols = vis._data.shape
    cells = [(0, 0), (rows - 1, cols - 1), (rows // 2, 1)]
    # Clicked where the cell's trace and depth are: the cell drawn there is that one.
    places = cell_positions(cube, section_type, cube.section_number[section_type], (rows, cols))
    for r, c in cells:
        vis.query_in_3d(canvas, click_on_scene_point(vis, places[r, c]))
    assert cube.reports == [(section_type, cell) for cell in cells]
    # Beside the first column, the clicked pixel on the background: its neighbour.
    edge = click_at(vis, (0, rows // 2 + 0.5))
    inside = click_at(vis, (0.5, rows // 2 + 0.5))
    outward = (edge.pos - inside.pos) / np.linalg.norm(edge.pos - inside.pos)
    vis.query_in_3d(canvas, SimpleNamespace(pos=edge.pos + outward))
    assert cube.reports[-1] == (section_type, (rows // 2, 0))
    # Far off the image.
    vis.query_in_3d(canvas, SimpleNamespace(pos=np.array([2.0, 2.0])))
    assert capsys.readouterr().out == "No vertex is clicked\n"
    assert len(cube.reports) == len(cells) + 1
    assert vis._vshare.gl_state["blend"] is True
    np.testing.assert_array_equal(vis._data, cube.get_section("amp", section_type,
                                                              cube.section_number[section_type]))


@pytest.mark.parametrize("signs", INCREMENT_SIGNS, ids=signs_id)
@pytest.mark.parametrize("thumb", ["up", "down"])
def test_click_on_a_cube_reports_the_numbers_and_value_drawn_there(viewer, caplog, thumb, signs):
    # The whole way a user goes: a cube's own section images, a click where
    # a cell's trace and depth are, and the cube's report of that cell.
    si, sx, sd = signs
    vidx = cube_fixtures.make_vidx(il=(102 if si > 0 else 108, 2 * si, 4), xl=(305 if sx > 0 else 317, 3 * sx, 5),
                                   dp=(1000 if sd > 0 else 1150, 30 * sd, 6))
    cube = cube_fixtures.make_cube(make_survey(thumb, 30.0, il=(100, 120), xl=(300, 340)), vidx=vidx)
    canvas, view = viewer
    for section_type, elevation, azimuth in [("depth", 90, 0), ("iline", 10, 30), ("xline", -10, 120)]:
        cube.make_image_3d(section_type)
        vis = cube.slabpicture[section_type]["viewer"]
        show_alone(canvas, view, vis, elevation, azimuth)
        number = cube.section_number[section_type]
        rows, cols = vis._data.shape
        places = cell_positions(cube, section_type, number, (rows, cols))
        for r, c in [(0, cols - 1), (rows - 1, 0)]:
            line = {"iline": (number, vidx["XL_FRST"] + vidx["XL_NCRT"] * c, vidx["DP_FRST"] + vidx["DP_NCRT"] * r),
                    "xline": (vidx["IL_FRST"] + vidx["IL_NCRT"] * c, number, vidx["DP_FRST"] + vidx["DP_NCRT"] * r),
                    "depth": (vidx["IL_FRST"] + vidx["IL_NCRT"] * c, vidx["XL_FRST"] + vidx["XL_NCRT"] * r, number),
                    }[section_type]
            caplog.clear()
            with caplog.at_level(logging.INFO, logger="korvo"):
                vis.query_in_3d(canvas, click_on_scene_point(vis, places[r, c]))
            assert caplog.messages == ["Cube Iline = {}, Xline={}, Depth={}".format(*line),
                                       "vel = {}".format(vis._data[r, c])], (section_type, r, c)
