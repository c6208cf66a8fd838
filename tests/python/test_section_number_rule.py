"""The cube and the cut of its array take the same section numbers and name
the same sample for each: a move of the cube and a cut at one number, side
by side, on axes of either sign, one sample and a zero increment."""
import numpy as np
import pytest

from cube_fixtures import make_cube, make_vidx
from korvo_plugins.vevoza.cut import cut_cube

AXIS = {"iline": (0, "IL_"), "xline": (1, "XL_"), "depth": (2, "DP_")}
# The axes a case does not set: small ones on the cube survey's lines.
OTHER_AXES = {"iline": (100, 2, 3), "xline": (10, 1, 4), "depth": (100, 4, 5)}

ZERO = "zero increment"
OUT = "outside"

# (section type, axis (first, increment, count), number, the sample it names, or why it names none)
CASES = [
    # inlines 100 to 108
    ("iline", (100, 2, 5), 100, 0),
    ("iline", (100, 2, 5), 108, 4),
    ("iline", (100, 2, 5), 100 - 1e-8, 0),     # rounding in the ends is no step outside
    ("iline", (100, 2, 5), 108 + 1e-8, 4),
    ("iline", (100, 2, 5), 100.2, 0),          # just inside each end
    ("iline", (100, 2, 5), 107.8, 4),
    ("iline", (100, 2, 5), 99.9, OUT),         # just outside each end
    ("iline", (100, 2, 5), 108.1, OUT),
    ("iline", (100, 2, 5), 99, OUT),           # half a step beyond each end
    ("iline", (100, 2, 5), 109, OUT),
    ("iline", (100, 2, 5), 101, 0),            # ties: half steps go to the even sample
    ("iline", (100, 2, 5), 103, 2),
    ("iline", (100, 2, 5), 105, 2),
    ("iline", (100, 2, 5), 107, 4),
    # crosslines 14 down to 10
    ("xline", (14, -1, 5), 14, 0),
    ("xline", (14, -1, 5), 10, 4),
    ("xline", (14, -1, 5), 13.5, 0),
    ("xline", (14, -1, 5), 12.5, 2),
    ("xline", (14, -1, 5), 10.1, 4),
    ("xline", (14, -1, 5), 14.5, OUT),
    ("xline", (14, -1, 5), 9.9, OUT),
    ("xline", (14, -1, 5), 9.5, OUT),
    # depths 1000.0 to 1020.0
    ("depth", (1000.0, 4.0, 6), 1002.0, 0),
    ("depth", (1000.0, 4.0, 6), 1006.0, 2),
    ("depth", (1000.0, 4.0, 6), 1020.0, 5),
    ("depth", (1000.0, 4.0, 6), 998.0, OUT),
    ("depth", (1000.0, 4.0, 6), 1022.0, OUT),
    # one sample: its first number alone, whatever the increment
    ("depth", (100, 4, 1), 100, 0),
    ("depth", (100, 4, 1), 101, OUT),
    ("depth", (100, 4, 1), 98, OUT),
    ("depth", (100, 0, 1), 100, 0),
    ("depth", (100, 0, 1), 100.5, OUT),
    # a zero increment on an axis of several samples names none of them
    ("depth", (100, 0, 5), 100, ZERO),
    ("depth", (100, 0, 5), 104, ZERO),
    ("xline", (10, 0, 4), 10, ZERO),
]


def case_id(case):
    section_type, (first, inc, count), number, _ = case
    return "{} {}+{}x{} at {!r}".format(section_type, first, inc, count, number)


def cube_with_axis(section_type, axis):
    """A cube whose axis of `section_type` is (first, increment, count); a
    zero increment is set after the cube is made, which refuses one."""
    first, inc, count = axis
    axes = dict(OTHER_AXES, **{section_type: (first, inc or 1, count)})
    cube = make_cube(vidx=make_vidx(il=axes["iline"], xl=axes["xline"], dp=axes["depth"]))
    cube.dict_vidx[AXIS[section_type][1] + "NCRT"] = inc
    return cube


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_the_cube_and_its_cut_take_and_name_alike(case):
    section_type, axis, number, named = case
    first, inc, count = axis
    cube = cube_with_axis(section_type, axis)
    array3d = cube.prop["vel"]["array3d"]
    axis_index, prefix = AXIS[section_type]
    if isinstance(named, int):
        cube.move_section(section_type, number)
        assert cube.section_number[section_type] == first + inc * named
        np.testing.assert_array_equal(cut_cube(array3d, cube.dict_vidx, section_type, number),
                                      np.take(array3d, named, axis=axis_index).T)
        return
    before = dict(cube.section_number)
    tail = ("{}NCRT of the cube is zero".format(prefix) if named == ZERO else
            "{} is outside the cube: {} to {}.".format(number, first, first + inc * (count - 1)))
    with pytest.raises(ValueError) as by_cube:
        cube.move_section(section_type, number)
    with pytest.raises(ValueError) as by_cut:
        cut_cube(array3d, cube.dict_vidx, section_type, number)
    assert str(by_cube.value).endswith(tail) and str(by_cut.value).endswith(tail)
    assert cube.section_number == before


def test_set_numbers_become_the_lines_they_name_and_others_stay_as_given():
    # what a store or the host hands over: the numbers that name no sample
    # are kept for the cut to refuse, not turned into lines off the cube
    cube = cube_with_axis("depth", (100, 0, 1))
    given = {"iline": 100.9, "xline": 9.5, "depth": 100 + 1e-8}
    cube.set_section_number(given)
    assert given == {"iline": 100, "xline": 9.5, "depth": 100}
    given = {"iline": 109, "xline": 13.5, "depth": 101}
    cube.set_section_number(given)
    assert given == {"iline": 109, "xline": 13.5, "depth": 101}
