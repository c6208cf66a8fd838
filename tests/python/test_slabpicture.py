"""The section image visual: data, placement on the survey, moves, recolouring
and bad input, against a cube stand-in with real records."""
import logging

import numpy as np
import pytest

from display_fakes import (SECTION_TYPES, FakeCube, cell_positions, make_vidx,
                           picture_centres as scene_centres)
from korvo_plugins.vevoza import slabpicture
from korvo_plugins.vevoza.slabpicture import SlabPicture
from survey_support import fake_survey


def test_module_and_members():
    doc = "A vispy image visual for cube section display in 3D viewer."
    assert slabpicture.__doc__ == doc and SlabPicture.__doc__ == doc
    for name in ("sqrt", "np", "Image", "MatrixTransform", "logger", "nearest_sample", "section_index"):
        assert hasattr(slabpicture, name)
    assert issubclass(SlabPicture, slabpicture.Image)


@pytest.mark.parametrize("section_type", SECTION_TYPES)
def test_cells_land_on_their_traces_and_depths(fake_cube, section_type):
    vis = SlabPicture(fake_cube, section_type)
    n = fake_cube.section_number[section_type]
    np.testing.assert_array_equal(vis._data, fake_cube.get_section("amp", section_type, n))
    record = fake_cube.prop["amp"]
    assert vis.clim == tuple(record["colorClip"])
    assert vis.cmap is record["colormap_vs"]
    np.testing.assert_allclose(scene_centres(vis), cell_positions(fake_cube, section_type, n, vis._data.shape),
                               atol=1e-6)
    assert vis.interactive and vis.queryable_in_3d
    assert vis.host_dob is fake_cube and vis.section_type == section_type


def test_first_inline_stands_on_the_origin_and_depth_slice_at_its_own_depth():
    cube = FakeCube(fake_survey("down", 75.0), make_vidx(dp=(1000, 4, 151)))
    cube.section_number.update(iline=cube.dict_vidx["IL_FRST"], depth=1500)
    vis = SlabPicture(cube, "iline")
    first_column = scene_centres(vis)[:, 0]
    np.testing.assert_allclose(first_column[:, :2],
                               [[cube.dict_vxyz["AXIS_ORX"], cube.dict_vxyz["AXIS_ORY"]]] * len(first_column),
                               atol=1e-6)
    # Drawn at minus its depth, not minus (origin depth + depth).
    np.testing.assert_allclose(scene_centres(SlabPicture(cube, "depth"))[..., 2], -1500.0)


@pytest.mark.parametrize("section_type", SECTION_TYPES)
def test_moves_are_relative_and_agree_with_a_fresh_visual(fake_cube, section_type):
    v = fake_cube.dict_vidx
    inc = {"iline": v["IL_NCRT"], "xline": v["XL_NCRT"], "depth": v["DP_NCRT"]}[section_type]
    a = fake_cube.section_number[section_type]
    b, c = a + 2 * inc, a - inc
    vis = SlabPicture(fake_cube, section_type)
    start = scene_centres(vis)
    vis.move_section(a, a)
    np.testing.assert_allclose(scene_centres(vis), start, atol=1e-6)
    vis.move_section(a, b)
    vis.move_section(b, c)
    fake_cube.section_number[section_type] = c
    np.testing.assert_allclose(scene_centres(vis), scene_centres(SlabPicture(fake_cube, section_type)), atol=1e-6)
    vis.move_section(c, a)
    np.testing.assert_allclose(scene_centres(vis), start, atol=1e-6)
    # Half an increment moves half a step, unrounded.
    vis.move_section(a, a + inc / 2)
    half = scene_centres(vis) - start
    step = cell_positions(fake_cube, section_type, a + inc, vis._data.shape) - \
        cell_positions(fake_cube, section_type, a, vis._data.shape)
    np.testing.assert_allclose(half, step / 2, atol=1e-6)


def test_update_texture_follows_the_cube_and_keeps_the_placement(fake_cube):
    vis = SlabPicture(fake_cube, "xline")
    placement = vis.transform.matrix.copy()
    fake_cube.section_number["xline"] += fake_cube.dict_vidx["XL_NCRT"]
    from ravodov.funs.property_ops import add_property
    add_property(fake_cube, "twice", array=2 * fake_cube.prop["amp"]["array3d"], gradient="viridis")
    fake_cube.current_property = "twice"
    vis.update_texture()
    expected = fake_cube.get_section("twice", "xline", fake_cube.section_number["xline"])
    np.testing.assert_array_equal(vis._data, expected)
    assert vis.cmap is fake_cube.prop["twice"]["colormap_vs"]
    assert vis.clim == tuple(fake_cube.prop["twice"]["colorClip"])
    np.testing.assert_array_equal(vis.transform.matrix, placement)


def test_prepare_data_is_static_and_reads_only():
    cube = FakeCube(fake_survey())
    data, cmap, clim = SlabPicture.prepare_data(cube=cube, section_type="depth")
    np.testing.assert_array_equal(data, cube.get_section("amp", "depth", cube.section_number["depth"]))
    assert cmap is cube.prop["amp"]["colormap_vs"] and clim is cube.prop["amp"]["colorClip"]


def test_unknown_section_type_is_logged_and_refused(caplog):
    cube = FakeCube(fake_survey())
    with caplog.at_level(logging.ERROR, logger="korvo"):
        with pytest.raises(KeyError):
            SlabPicture(cube, "Depth")
    assert caplog.messages == ["Unknown section type"]


@pytest.mark.parametrize("break_cube, error", [
    (lambda c: setattr(c, "current_property", None), KeyError),
    (lambda c: setattr(c, "survey", None), AttributeError),
    (lambda c: delattr(c, "dict_parm"), AttributeError),
    (lambda c: c.dict_vxyz.pop("AXIS_ORY"), KeyError),
    (lambda c: c.dict_vidx.pop("IL_FRST"), KeyError),  # both first lines are read for every section
    (lambda c: c.section_number.update(xline=10**6), ValueError),  # outside the cube: the cut refuses it
    (lambda c: c.dict_vidx.update(XL_NCRT=0.0) or c.section_number.update(xline=c.dict_vidx["XL_FRST"]),
     ValueError),  # no crossline names a sample: the cut refuses it
])
def test_a_cube_that_cannot_be_shown_gives_a_clear_error(break_cube, error):
    cube = FakeCube(fake_survey())
    break_cube(cube)
    with pytest.raises(error):
        SlabPicture(cube, "xline")


def test_failed_move_leaves_the_placement():
    cube = FakeCube(fake_survey())
    vis = SlabPicture(cube, "xline")
    before = vis.transform.matrix.copy()
    cube.dict_vidx["XL_NCRT"] = 0
    with pytest.raises(ValueError, match="XL_NCRT of the cube is zero"):
        vis.move_section(305, 308)
    with pytest.raises(TypeError):
        vis.move_section(None, 308)
    np.testing.assert_array_equal(vis.transform.matrix, before)


@pytest.mark.parametrize("dtype, shown", [(np.float64, np.float32), (np.int64, np.float32),
                                          (np.float32, np.float32), (np.int16, np.int16)])
def test_the_texture_holds_numbers_of_at_most_32_bits(fake_cube, dtype, shown):
    # GPUs take no wider numbers: the image gets float32 of wider ones
    record = fake_cube.prop["amp"]
    record["array3d"] = record["array3d"].astype(dtype)
    vis = SlabPicture(fake_cube, "iline")
    section = fake_cube.get_section("amp", "iline", fake_cube.section_number["iline"])
    for _ in range(2):  # made, then shown again
        assert vis._data.dtype == shown
        np.testing.assert_array_equal(vis._data, section.astype(shown))
        vis.update_texture()
