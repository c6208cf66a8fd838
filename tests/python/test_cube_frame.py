"""The cube module as the host loads it, the constructor, and the records a
cube builds and derives: cell count, origin, cage corners, range, section
numbers, building from a volume index and from a corner record."""
import os.path
import copy

import numpy as np
import pytest

from korvo_plugins.vevoza import cube as cube_mod

from cube_fixtures import cube_survey, make_cube, make_vidx, node_xy, ramp

Cube = cube_mod.Cube

MODULE_NAMES = [
    "osp", "copy", "np", "scene", "STTransform",
    "get_vxyz_from_parm", "get_vxyz_from_vidx", "get_parm_from_vidx", "ln2xy", "xy2ln",
    "logger", "myprint",
    "add_property", "set_clip", "set_gradient", "make_colormap", "set_current_property",
    "write_parm", "write_seis", "write_voxet_files", "write_segy", "write_javaseis",
    "write_vidx", "write_sgmt", "cut_cube", "nearest_sample", "section_index", "vidx_dict2list", "SlabPicture", "Cage",
    "GraphicsPage", "DataInfoPage", "DBSQLite", "Cube",
]


def test_module_binds_its_imports_in_order_then_the_class():
    names = [n for n in vars(cube_mod) if n in MODULE_NAMES]
    assert names == MODULE_NAMES
    assert cube_mod.osp is os.path and cube_mod.copy is copy and cube_mod.np is np
    from ravodov.funs import property_ops
    assert cube_mod.add_property is property_ops.add_property
    assert Cube.__module__ == cube_mod.__name__ and Cube.__bases__ == (object,)
    assert Cube.geometry_type == "Cube" and Cube.prop_array_key == "array3d"


def test_constructor_attributes_in_order_and_absent_ones():
    cube = Cube()
    assert list(vars(cube)) == [
        "_name", "geometry_type", "prop", "current_property", "survey", "slabpicture",
        "section_image", "section_image_info", "section_number", "aline_section", "aline_image",
        "vertexes", "db_sqlite", "cage", "style_pages"]
    assert cube.name is None and cube.geometry_type == "Cube"
    assert cube.slabpicture == cube.section_image == {"iline": {}, "xline": {}, "depth": {}}
    assert cube.style_pages == [cube_mod.GraphicsPage, cube_mod.DataInfoPage]
    for attr in ("dict_vidx", "dict_vxyz", "dict_parm", "traces_ln", "traces_xy", "db_sqlite_file",
                 "origin_xyz", "xyz_range"):
        assert not hasattr(cube, attr), attr
    assert Cube(name="a").name == "a" and Cube("b")._name == "b"


def test_cubes_share_no_container():
    a, b = Cube("a"), Cube("b")
    a.slabpicture["iline"]["viewer"] = object()
    assert b.slabpicture["iline"] == {} and a.section_image["iline"] == {}
    for attr in ("prop", "section_image_info", "section_number", "aline_section", "aline_image",
                 "cage", "style_pages"):
        assert getattr(a, attr) is not getattr(b, attr), attr


def test_name_and_setters_keep_what_they_are_given():
    cube, survey, vidx, vxyz, numbers = Cube("a"), object(), {"IL_AMNT": 1}, {}, {"iline": 1}
    cube.name = ("any", 1)
    cube.set_survey(survey)
    cube.set_vidx_dict(vidx)
    cube.set_vxyz_dict(dict_vxyz=vxyz)
    cube.set_section_number(numbers)
    assert cube.name == ("any", 1)
    assert cube.survey is survey and cube.dict_vidx is vidx and cube.dict_vxyz is vxyz
    numbers["iline"] = 7
    assert cube.section_number == {"iline": 7}


@pytest.mark.parametrize("counts", [(10, 20, 30), (10.0, 20.0, 30.0)])
def test_cell_number_is_an_integer(counts):
    cube = Cube()
    cube.set_vidx_dict(dict(zip(("IL_AMNT", "XL_AMNT", "DP_AMNT"), counts)))
    n = cube.get_cell_number()
    assert n == 6000 and type(n) is int


CORNERS = {"AXIS_ORX": 0, "AXIS_ORY": 0, "AXIS_ORZ": 0, "AXIS_XLX": 1000, "AXIS_XLY": 0,
           "AXIS_XLZ": 0, "AXIS_ILX": 0, "AXIS_ILY": 2000, "AXIS_ILZ": 0, "AXIS_DPZ": 3000}


def test_origin_is_float64_and_follows_the_record():
    cube = Cube()
    cube.set_vxyz_dict(dict(CORNERS))
    cube.init_origin()
    assert cube.origin_xyz.dtype == np.float64 and cube.origin_xyz.tolist() == [0, 0, 0]
    cube.dict_vxyz["AXIS_ORX"] = 10
    cube.init_origin()
    assert cube.origin_xyz.tolist() == [10, 0, 0]


@pytest.mark.parametrize("top, z_range", [(0, (-3000, 0)), (500, (-3000, -500))])
def test_cage_corners_and_range_in_scene_convention(top, z_range):
    # The top face stands at minus the top depth, like the bottom face (the
    # box, not a taller one, when the cube does not start at depth 0).
    cube = Cube()
    cube.set_vxyz_dict(dict(CORNERS, AXIS_ORZ=top, AXIS_XLZ=top, AXIS_ILZ=top))
    cube.init_xyz_range()
    xy = [(0, 0), (1000, 0), (0, 2000), (1000, 2000)]
    expected = [x + (-top,) for x in xy] + [x + (-3000,) for x in xy]
    assert cube.vertexes.tolist() == [list(r) for r in expected]
    assert cube.xyz_range.tolist() == [[0, 0, z_range[0]], [1000, 2000, z_range[1]]]


def test_cage_corners_are_built_once_and_the_range_follows_them():
    class Counting(Cube):
        builds = 0

        def make_cage_vertexes(self):
            Counting.builds += 1
            super().make_cage_vertexes()

    cube = Counting()
    cube.set_vxyz_dict(dict(CORNERS))
    first = cube.get_cage_vertexes()
    assert cube.get_cage_vertexes() is first and Counting.builds == 1
    cube.dict_vxyz["AXIS_XLX"] = 4000
    cube.init_xyz_range()
    assert cube.xyz_range[1, 0] == 1000  # the corners held
    cube.make_cage_vertexes()
    cube.init_xyz_range()
    assert cube.xyz_range[1, 0] == 4000


def test_missing_corner_leaves_the_corners_unbuilt():
    cube = Cube()
    with pytest.raises(AttributeError):
        cube.get_cage_vertexes()
    cube.set_vxyz_dict({k: v for k, v in CORNERS.items() if k != "AXIS_DPZ"})
    with pytest.raises(KeyError):
        cube.get_cage_vertexes()
    assert cube.vertexes is None


@pytest.mark.parametrize("axis, first, inc, count, middle", [
    ("IL_", 100, 2, 51, 150), ("XL_", 0, 1, 100, 50), ("DP_", 7.5, 2.5, 1, 7.5), ("IL_", 0, 1, 101.0, 50),
])
def test_middle_section_numbers(axis, first, inc, count, middle):
    vidx = make_vidx()
    vidx.update({axis + "FRST": first, axis + "NCRT": inc, axis + "AMNT": count})
    cube = Cube()
    cube.set_vidx_dict(vidx)
    numbers = cube.init_section_number()
    assert list(numbers) == ["iline", "xline", "depth"]
    assert numbers[{"IL_": "iline", "XL_": "xline", "DP_": "depth"}[axis]] == middle
    assert cube.section_number == {}


def test_set_section_number_defaults_to_the_middle_sections():
    cube = Cube()
    cube.set_vidx_dict(make_vidx())
    cube.set_section_number()
    assert cube.section_number == {"iline": 110, "xline": 20, "depth": 200}
    cube.set_section_number(None)
    assert cube.section_number == {"iline": 110, "xline": 20, "depth": 200}
    empty = {}
    cube.set_section_number(section_number=empty)
    assert cube.section_number is empty
    bare = Cube()
    with pytest.raises(AttributeError):
        bare.set_section_number()
    assert bare.section_number == {}


def test_make_from_vidx_keeps_the_index_and_adds_the_array_as_first_property():
    survey, vidx = cube_survey(), make_vidx()
    cube = Cube("c")
    cube.make_from_vidx(vidx, survey)
    assert cube.prop == {} and cube.current_property is None
    assert cube.dict_vidx is vidx and cube.survey is survey
    assert cube.dict_parm["DATA_VEL_TYPE"] == "Amplitude"
    assert (cube.dict_vxyz["AXIS_ORX"], cube.dict_vxyz["AXIS_ORY"]) == node_xy(100, 10)
    assert (cube.dict_vxyz["AXIS_ILX"], cube.dict_vxyz["AXIS_ILY"]) == node_xy(120, 10)
    values = ramp(vidx)
    cube.make_from_vidx(vidx, survey, values, dataVelType="vel")
    assert list(cube.prop) == ["vel"] and cube.prop["vel"]["array3d"] is values
    vidx["IL_FRST"] = 1
    assert cube.dict_vidx["IL_FRST"] == 1


@pytest.mark.parametrize("array, vidx_change, error", [
    (np.zeros((11, 21, 50), np.float32), {}, ValueError),        # one depth short
    (np.zeros((11, 21), np.float32), {}, ValueError),            # not 3D
    (np.full((11, 21, 51), "a"), {}, TypeError),                 # not numbers
    (None, {"DP_NCRT": float("nan")}, ValueError),
    (None, {"IL_FRST": "100"}, TypeError),
    (None, {"IL_AMNT": 0}, ValueError),
])
def test_make_from_vidx_refuses_bad_input_before_changing_anything(array, vidx_change, error):
    cube = Cube()
    with pytest.raises(error):
        cube.make_from_vidx(dict(make_vidx(), **vidx_change), cube_survey(), array)
    assert cube.prop == {} and not hasattr(cube, "dict_vidx") and not hasattr(cube, "dict_parm")


def corner_record(il=(100, 200), xl=(10, 60), depths=(0, 3000)):
    (ox, oy), (xx, xy), (ix, iy) = node_xy(il[0], xl[0]), node_xy(il[0], xl[1]), node_xy(il[1], xl[0])
    return {"AXIS_ORX": ox, "AXIS_ORY": oy, "AXIS_ORZ": depths[0], "AXIS_XLX": xx, "AXIS_XLY": xy,
            "AXIS_XLZ": depths[0], "AXIS_ILX": ix, "AXIS_ILY": iy, "AXIS_ILZ": depths[0],
            "AXIS_DPZ": depths[1]}


COUNTS = {"IL_AMNT": 51, "XL_AMNT": 51, "DP_AMNT": 301}


def test_make_from_vxyz_worked_example():
    survey, vxyz, counts = cube_survey(), corner_record(), dict(COUNTS)
    cube = Cube()
    cube.make_from_vxyz(vxyz, counts, survey)
    v = cube.dict_vidx
    assert v == {"DP_AMNT": 301, "XL_AMNT": 51, "IL_AMNT": 51, "DP_FRST": 0, "DP_LAST": 3000,
                 "IL_FRST": 100, "XL_FRST": 10, "XL_LAST": 60, "IL_LAST": 200,
                 "DP_NCRT": 10.0, "XL_NCRT": 1.0, "IL_NCRT": 2.0}
    assert all(isinstance(v[k], float) for k in ("DP_NCRT", "XL_NCRT", "IL_NCRT"))
    assert cube.dict_vxyz is vxyz and counts == COUNTS and v is not counts
    assert cube.survey is survey and cube.prop == {}
    assert cube.dict_parm["TRACE_START"] == vxyz["AXIS_ORX"]


def test_make_from_vxyz_takes_the_last_word_of_each_corner(monkeypatch):
    calls = []

    def xy2ln(points, survey=None):
        calls.append((points.copy(), survey))
        return np.array([[101, 11], [100, 60], [200, 10]])

    monkeypatch.setattr(cube_mod, "xy2ln", xy2ln)
    survey, vxyz = cube_survey(), corner_record(depths=(3000, 0))
    cube = Cube()
    cube.make_from_vxyz(vxyz, COUNTS, survey, ramp({"IL_AMNT": 51, "XL_AMNT": 51, "DP_AMNT": 301}),
                        dataVelType="den")
    assert (cube.dict_vidx["IL_FRST"], cube.dict_vidx["XL_FRST"]) == (100, 10)
    assert cube.dict_vidx["DP_NCRT"] == -10.0
    assert calls[0][1] is survey and calls[0][0].shape == (3, 2)
    assert list(cube.prop) == ["den"]


@pytest.mark.parametrize("axis", ["IL", "XL", "DP"])
def test_make_from_vxyz_single_sample_axis_keeps_its_increment(axis):
    ranges = {"IL": (100, 200), "XL": (10, 60), "DP": (0, 3000)}
    ranges[axis] = (ranges[axis][0],) * 2
    counts = dict(COUNTS, **{axis + "_AMNT": 1, axis + "_NCRT": 4})
    cube = Cube()
    cube.make_from_vxyz(corner_record(ranges["IL"], ranges["XL"], ranges["DP"]), counts, cube_survey())
    assert cube.dict_vidx[axis + "_NCRT"] == 4.0
    assert cube.dict_vidx[axis + "_LAST"] == cube.dict_vidx[axis + "_FRST"]
    del counts[axis + "_NCRT"]
    cube.make_from_vxyz(cube.dict_vxyz, counts, cube.survey)
    assert cube.dict_vidx[axis + "_NCRT"] == 1.0



@pytest.mark.parametrize("kept, made", [
    (np.float32(4), 4.0), (-2, -2.0), (0, 1.0), (float("nan"), 1.0), (float("inf"), 1.0), (10 ** 400, 1.0),
    (True, 1.0), ("4", 1.0), (None, 1.0),
])
def test_single_sample_axis_takes_a_kept_increment_only_when_usable(kept, made):
    # Zero, not finite, beyond a double or not a number: the single sample steps by 1.0.
    counts = dict(COUNTS, DP_AMNT=1, DP_NCRT=kept)
    cube = Cube()
    cube.make_from_vxyz(corner_record(depths=(0, 0)), counts, cube_survey())
    assert cube.dict_vidx["DP_NCRT"] == made and type(cube.dict_vidx["DP_NCRT"]) is float

@pytest.mark.parametrize("build", ["vidx", "vxyz"])
def test_rebuilding_a_cube_on_other_counts_adds_the_array_that_fits_them(build):
    # The array is checked against the index being built, not the one the cube held.
    cube = make_cube()
    old_vidx, old_vel = cube.dict_vidx, cube.prop["vel"]["array3d"]
    if build == "vidx":
        vidx = make_vidx(il=(100, 2, 5))
        values = ramp(vidx)
        cube.make_from_vidx(vidx, cube.survey, values, dataVelType="den")
    else:
        counts = dict(COUNTS, IL_AMNT=5)
        values = ramp(counts)
        cube.make_from_vxyz(corner_record(il=(100, 108)), counts, cube.survey, values, dataVelType="den")
    assert cube.prop["den"]["array3d"] is values and cube.prop["vel"]["array3d"] is old_vel
    assert cube.dict_vidx is not old_vidx and cube.dict_vidx["IL_AMNT"] == 5
    # One that fits neither index is still refused, and the cube keeps its records.
    before = (cube.dict_vidx, cube.dict_parm, cube.dict_vxyz, list(cube.prop))
    with pytest.raises(ValueError):
        cube.make_from_vidx(make_vidx(il=(100, 2, 7)), cube.survey, values, dataVelType="bad")
    assert (cube.dict_vidx, cube.dict_parm, cube.dict_vxyz, list(cube.prop)) == before


@pytest.mark.parametrize("vxyz_change, counts, xy2ln, error", [
    ({"AXIS_ILY": None}, COUNTS, None, TypeError),
    ({"AXIS_DPZ": float("nan")}, COUNTS, None, ValueError),
    ({"AXIS_XLX": "x"}, COUNTS, None, TypeError),
    ({}, {"XL_AMNT": 51, "DP_AMNT": 301}, None, KeyError),
    ({}, COUNTS, lambda points, survey=None: np.zeros((3, 3)), ValueError),  # rows of three
])
def test_make_from_vxyz_refuses_bad_input_before_changing_anything(monkeypatch, vxyz_change, counts,
                                                                    xy2ln, error):
    cube = make_cube()
    before = (cube.dict_vidx, cube.dict_parm, cube.dict_vxyz)
    if xy2ln is not None:
        monkeypatch.setattr(cube_mod, "xy2ln", xy2ln)
    with pytest.raises(error):
        cube.make_from_vxyz(dict(corner_record(), **vxyz_change), counts, cube.survey)
    assert (cube.dict_vidx, cube.dict_parm, cube.dict_vxyz) == before
