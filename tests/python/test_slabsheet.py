"""The section plane visual: every vertex on its cell and in its cell's
colour, moves, recolouring and bad input."""
import logging

import numpy as np
import pyqtgraph as pg
import pytest

from display_fakes import (SECTION_TYPES, FakeCube, cell_positions, make_vidx,
                           sheet_vertex_cells as vertex_cells)
from korvo_plugins.vevoza import slabsheet
from korvo_plugins.vevoza.slabsheet import SlabSheet
from survey_support import fake_survey


def expected_colours(cube, data):
    record = cube.prop[cube.current_property]
    return pg.makeRGBA(data, lut=record["colorLut"], levels=record["colorClip"])[0] / 255.0


def test_module_and_class():
    doc = "A vispy plane visual for cube section display in 3D viewer."
    assert slabsheet.__doc__ == doc and SlabSheet.__doc__ == doc
    for name in ("sqrt", "np", "pg", "scene", "MatrixTransform", "logger", "nearest_sample", "section_index"):
        assert hasattr(slabsheet, name)
    assert not hasattr(SlabSheet, "query_in_3d")


@pytest.mark.parametrize("section_type", SECTION_TYPES)
def test_every_vertex_shows_its_own_cell_at_its_place(fake_cube, section_type):
    sheet = SlabSheet(fake_cube, section_type)
    data, pos, colours = vertex_cells(sheet)
    n = fake_cube.section_number[section_type]
    np.testing.assert_allclose(pos, cell_positions(fake_cube, section_type, n, data.shape), atol=1e-6)
    np.testing.assert_allclose(colours, expected_colours(fake_cube, data), atol=1e-7)
    assert sheet.interactive and sheet.name == "cube" and sheet.host_dob is fake_cube
    assert sheet.section_type == section_type and not hasattr(sheet, "queryable_in_3d")


def test_prepare_texture_runs_down_the_rows_first():
    # 3 inlines x 2 crosslines: 6 vertices, row k is cell (k mod 2, k div 2).
    cube = FakeCube(fake_survey(), make_vidx(il=(102, 2, 3), xl=(305, 3, 2)))
    tex = SlabSheet.prepare_texture(cube=cube, section_type="depth")
    data = cube.get_section("amp", "depth", cube.section_number["depth"])
    assert tex.shape == (6, 4) and tex.dtype == np.float32
    rgba = expected_colours(cube, data)
    for k in range(6):
        np.testing.assert_allclose(tex[k], rgba[k % 2, k // 2], atol=1e-7)
    sheet = SlabSheet(cube, "depth")
    np.testing.assert_array_equal(sheet._mesh.mesh_data.get_vertex_colors(), tex)


@pytest.mark.parametrize("section_type", SECTION_TYPES)
def test_moves_and_recolouring_agree_with_a_fresh_plane(fake_cube, section_type):
    v = fake_cube.dict_vidx
    inc = {"iline": v["IL_NCRT"], "xline": v["XL_NCRT"], "depth": v["DP_NCRT"]}[section_type]
    a = fake_cube.section_number[section_type]
    sheet = SlabSheet(fake_cube, section_type)
    vertices = sheet._mesh.mesh_data.get_vertices().copy()
    sheet.move_section(a, a + 2 * inc)
    sheet.move_section(a + 2 * inc, a - inc)
    fake_cube.section_number[section_type] = a - inc
    fake_cube.current_property = "twice"
    from ravodov.funs.property_ops import add_property
    add_property(fake_cube, "twice", array=-fake_cube.prop["amp"]["array3d"], gradient="viridis")
    sheet.update_texture()
    fresh = SlabSheet(fake_cube, section_type)
    np.testing.assert_array_equal(sheet._mesh.mesh_data.get_vertices(), vertices)
    for got, want in zip(vertex_cells(sheet), vertex_cells(fresh)):
        np.testing.assert_allclose(got, want, atol=1e-6)


def test_depth_slice_stands_at_its_own_depth():
    cube = FakeCube(fake_survey("down"), make_vidx(dp=(1000, 4, 151)))
    cube.section_number["depth"] = 1500
    _, pos, _ = vertex_cells(SlabSheet(cube, "depth"))
    np.testing.assert_allclose(pos[..., 2], -1500.0)


def test_unknown_section_type_is_logged_and_refused(caplog):
    cube = FakeCube(fake_survey())
    with caplog.at_level(logging.ERROR, logger="korvo"):
        with pytest.raises(KeyError):
            SlabSheet(cube, "Depth")
    assert caplog.messages == ["Unknown section type"]
    cube.section_number["aline"] = 1
    with pytest.raises((KeyError, ValueError)):
        SlabSheet(cube, "aline")


@pytest.mark.parametrize("vidx, section_type", [
    (make_vidx(il=(102, 2, 1)), "depth"),   # one inline: no width to the plane
    (make_vidx(dp=(1000, 4, 1)), "iline"),  # one depth sample
])
def test_a_section_without_area_is_refused(vidx, section_type):
    cube = FakeCube(fake_survey(), vidx)
    cube.section_number["iline"] = vidx["IL_FRST"]
    cube.section_number["depth"] = vidx["DP_FRST"]
    with pytest.raises(ValueError, match="at least two"):
        SlabSheet(cube, section_type)


@pytest.mark.parametrize("break_cube, error", [
    (lambda c: setattr(c, "current_property", None), KeyError),
    (lambda c: setattr(c, "survey", None), AttributeError),
    (lambda c: c.dict_parm.pop("TRDY"), KeyError),
    (lambda c: c.dict_vidx.pop("XL_FRST"), KeyError),  # both first lines are read for every section
])
def test_a_cube_that_cannot_be_shown_gives_a_clear_error(break_cube, error):
    cube = FakeCube(fake_survey())
    break_cube(cube)
    with pytest.raises(error):
        SlabSheet(cube, "iline")


def test_failed_recolouring_and_move_leave_the_plane():
    cube = FakeCube(fake_survey())
    sheet = SlabSheet(cube, "iline")
    colours = sheet._mesh.mesh_data.get_vertex_colors().copy()
    matrix = sheet.transform.matrix.copy()
    cube.current_property = "missing"
    with pytest.raises(KeyError):
        sheet.update_texture()
    cube.dict_vidx["IL_NCRT"] = 0
    with pytest.raises(ValueError, match="IL_NCRT of the cube is zero"):
        sheet.move_section(102, 104)
    np.testing.assert_array_equal(sheet._mesh.mesh_data.get_vertex_colors(), colours)
    np.testing.assert_array_equal(sheet.transform.matrix, matrix)
