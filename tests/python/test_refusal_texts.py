"""Exact texts of the refusals every module words through the shared checks:
finite numbers, whole counts, numeric arrays and formatted messages (numbers
as Python prints them, a text UTF-8 cannot hold escaped)."""
import numpy as np
import pytest

from cube_fixtures import cube_survey, make_cube, make_vidx
from korvo_plugins.ravodov.point import Point
from korvo_plugins.ravodov.visual import Markers
from korvo_plugins.vevoza.bartender import cube_prop_line
from korvo_plugins.vevoza.cube import Cube

GRIDS = [np.zeros((3, 6))] * 2


class Unspeakable:
    """A value whose repr holds a lone surrogate."""

    def __repr__(self):
        return "\ud800"


def subset(**change):
    cube = make_cube()
    return cube.extract_subset(dict(cube.dict_vidx, **change))


def built(array3d=None, **change):
    return Cube("c").make_from_vidx(dict(make_vidx(), **change), cube_survey(), array3d=array3d)


def markers(**values):
    return Markers(pos=np.zeros((3, 3), np.float32)).easy_update(**values)


def points():
    p = Point("p")
    p.set_vertexes(np.arange(12.0).reshape(4, 3))
    return p


@pytest.mark.parametrize("call, error, text", [
    # finite reals
    (lambda: make_cube().translate_xyz(float("nan"), 0, 0), ValueError, "ax must be finite, not nan"),
    (lambda: make_cube().translate_xyz(np.array([1.0]), 0, 0), TypeError, "ax must be a number, not array([1.])"),
    (lambda: make_cube().move_section("xline", float("inf")), ValueError,
     "section_number (crossline number) must be a finite number, not inf"),
    (lambda: make_cube().move_section("iline", Unspeakable()), TypeError,
     "section_number (inline number) must be a number, not \\ud800"),
    (lambda: make_cube().move_section("depth", np.float32(0.1)), ValueError,
     "section_number (depth) 0.10000000149011612 is outside the cube: 100 to 300."),
    (lambda: subset(IL_FRST="x"), TypeError,
     "IL_FRST of the subset volume index (argument dict_vidx_new) must be a number, not 'x'"),
    # formatted doubles
    (lambda: subset(XL_FRST=1.5e300), ValueError,
     "XL_FRST of the subset volume index (argument dict_vidx_new): subset first crossline 1.5e+300 outside the "
     "cube's crosslines 10.0 to 30.0"),
    (lambda: subset(IL_NCRT=1), ValueError,
     "IL_NCRT of the subset volume index (argument dict_vidx_new): subset inline increment 1.0 is below "
     "the cube's 2.0: the stride would be 0"),
    (lambda: make_cube().translate_xyz(0, 0, 1e308), ValueError,
     "The translation moves the cube out of reach: depth would be 1e+308"),
    # whole counts
    (lambda: built(IL_AMNT=2.5), TypeError,
     "IL_AMNT of the volume index (argument dict_vidx) must be a whole number of samples, not 2.5"),
    (lambda: built(IL_AMNT=1e16), ValueError,
     "IL_AMNT of the volume index (argument dict_vidx) is not a sample count: 1e+16"),
    (lambda: cube_prop_line(0, float("inf"), 9, np.arange(9.0), GRIDS, GRIDS), ValueError,
     "NXL must be a whole number, got inf"),
    (lambda: cube_prop_line(0, -1, 9, np.arange(9.0), GRIDS, GRIDS), ValueError, "NXL must not be negative, got -1"),
    (lambda: cube_prop_line(1.5, 5, 9, np.arange(9.0), GRIDS, GRIDS), TypeError, "i must be an integer, not float"),
    # numeric arrays
    # the property an array is refused for is the one the builders name after DATA_VEL_TYPE
    (lambda: built(array3d=np.zeros((11, 21, 51), "U1")), TypeError,
     "array3d (property 'Amplitude') must hold numbers, not values of dtype <U1"),
    (lambda: built(array3d=np.zeros((11, 21, 50))), ValueError,
     "array3d (property 'Amplitude') has shape (11, 21, 50); the cube's volume index needs (IL_AMNT, XL_AMNT, DP_AMNT) = "
     "(11, 21, 51)"),
    (lambda: Cube("c").make_from_vidx(make_vidx(), cube_survey(), np.zeros((18, 23, 75)), dataVelType="Velocity"),
     ValueError, "array3d (property 'Velocity') has shape (18, 23, 75); the cube's volume index needs (IL_AMNT, XL_AMNT, "
     "DP_AMNT) = (11, 21, 51)"),
    (lambda: Cube("c").make_from_vxyz(make_cube().dict_vxyz, make_vidx(), cube_survey(), np.zeros((11, 21, 50))),
     ValueError, "array3d (property 'Amplitude') has shape (11, 21, 50); the cube's volume index needs (IL_AMNT, XL_AMNT, "
     "DP_AMNT) = (11, 21, 51)"),
    (lambda: markers(pos=np.zeros((3, 4))), ValueError, "pos must hold 2 or 3 columns, not shape (3, 4)"),
    (lambda: markers(pos=np.zeros((3, 3), "U1")), TypeError, "pos must hold numbers, not <U1"),
    (lambda: markers(size=np.zeros(2)), ValueError, "size holds 2 values for 3 markers"),
    (lambda: cube_prop_line(0, 5, 9, np.arange(9.0), [np.zeros(6)] * 2, GRIDS), ValueError,
     "depth_arrays[0] must be a 2D grid, got 1 dimensions"),
    (lambda: points().crop_by_polygon([(0, 0), (1, 1), ("a", 1)]), ValueError,
     "polygon[2] (a polygon vertex) is not a pair of numbers: ('a', 1)"),
    (lambda: points().keep_vertexes(np.ones(3, bool)), ValueError,
     "selection (one bool per vertex) must be a 1-D bool array of 4, not array([ True,  True,  True])"),
    # a name that is not a string names its parameter
    (lambda: make_cube().rename_property("vel", 5), TypeError, "new_name (a property name) must be a str, not int"),
    (lambda: make_cube().add_property(b"vel"), TypeError, "prop_name (a property name) must be a str, not bytes"),
    (lambda: points().init_property(["a", 1], np.zeros((4, 2))), TypeError,
     "an item of prop_names (a property name) must be a str, not int"),
    (lambda: make_cube().move_section("depth", None), TypeError, "section_number (depth) must be a number, not None"),
    # the items of a sequence name the parameter they are refused for
    (lambda: make_cube().print_section_val("iline", (1,)), ValueError,
     "image_index (a (row, column) position) must hold 2 values: not enough values to unpack (expected 2, got 1)"),
    (lambda: make_cube().print_section_val("iline", (1, 2, 3)), ValueError,
     "image_index (a (row, column) position) must hold 2 values: too many values to unpack (expected 2)"),
    (lambda: make_cube().print_section_val("iline", ("a", 1)), ValueError,
     "image_index (a (row, column) position) must hold integers: invalid literal for int() with base 10: 'a'"),
    (lambda: make_cube().print_section_val("iline", (1, None)), TypeError,
     "image_index (a (row, column) position) must hold integers: int() argument must be a string, a bytes-like "
     "object or a real number, not 'NoneType'"),
])
def test_refusal_texts(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text
