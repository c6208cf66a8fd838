"""Sections cut from a labelled cube: every cell holds
inline * 10000 + crossline * 100 + depth index, so a section names its cells."""
import numpy as np
import pytest

from korvo_plugins.vevoza.cut import cut_cube
from korvo_plugins.vevoza.function import vidx_dict2list

VIDX = {"IL_FRST": 10, "IL_LAST": 14, "IL_NCRT": 2, "IL_AMNT": 3,
        "XL_FRST": 100, "XL_LAST": 103, "XL_NCRT": 1, "XL_AMNT": 4,
        "DP_FRST": 500.0, "DP_LAST": 516.0, "DP_NCRT": 4.0, "DP_AMNT": 5}
IL = np.array([10, 12, 14])
XL = np.array([100, 101, 102, 103])
DP = np.arange(5)


@pytest.fixture
def cube():
    return (IL[:, None, None] * 10000 + XL[None, :, None] * 100 + DP[None, None, :]).astype(float)


def test_vidx_list_order_and_missing_keys():
    assert vidx_dict2list(VIDX) == [10, 14, 2, 3, 100, 103, 1, 4, 500.0, 516.0, 4.0, 5]
    with pytest.raises(KeyError, match="DP_AMNT"):
        vidx_dict2list({k: v for k, v in VIDX.items() if k != "DP_AMNT"})


@pytest.mark.parametrize("section_type, number, expected", [
    ("iline", 12, 12 * 10000 + XL[None, :] * 100 + DP[:, None]),          # depth x xline
    ("xline", 102, IL[None, :] * 10000 + 102 * 100 + DP[:, None]),        # depth x iline
    ("depth", 508.0, IL[None, :] * 10000 + XL[:, None] * 100 + 2),       # xline x iline
])
def test_section_layouts(cube, section_type, number, expected):
    section = cut_cube(cube, VIDX, section_type, number)
    np.testing.assert_array_equal(section, expected)
    assert section.flags.c_contiguous


@pytest.mark.parametrize("section_type, number, index", [
    ("iline", 11, 0),       # (11 - 10) / 2 = 0.5 -> 0 (half to even)
    ("iline", 13, 2),       # 1.5 -> 2
    ("iline", 12.9, 1),
    ("depth", 502.0, 0),    # 0.5 -> 0
    ("depth", 506.0, 2),    # 1.5 -> 2
    ("depth", 514.1, 4),
])
def test_numbers_between_samples_round_half_to_even(cube, section_type, number, index):
    section = cut_cube(cube, VIDX, section_type, number)
    if section_type == "iline":
        assert section[0, 0] == IL[index] * 10000 + 100 * 100
    else:
        assert section[0, 0] == 10 * 10000 + 100 * 100 + index


@pytest.mark.parametrize("section_type, number", [
    ("iline", 8), ("iline", 15.1), ("xline", 99.4), ("xline", 104),
    ("depth", 497.9), ("depth", 518.1), ("iline", float("nan")),
])
def test_numbers_outside_the_cube_are_refused(cube, section_type, number):
    with pytest.raises(ValueError, match="outside the cube|finite"):
        cut_cube(cube, VIDX, section_type, number)


def test_flipped_depths_cut_by_negative_numbers(cube):
    flipped = dict(VIDX, DP_FRST=-500.0, DP_LAST=-516.0, DP_NCRT=-4.0)
    np.testing.assert_array_equal(cut_cube(cube, flipped, "depth", -512.0),
                                  cut_cube(cube, VIDX, "depth", 512.0))


def test_aline_follows_the_line_grid(cube):
    grid = np.array([[10, 100], [12, 101], [12, 102], [14, 103]])
    section = cut_cube(cube, VIDX, "aline", grid)
    assert section.shape == (5, 4)  # depth samples x traces
    np.testing.assert_array_equal(section[3], grid[:, 0] * 10000 + grid[:, 1] * 100 + 3)
    with pytest.raises(ValueError, match="outside the cube"):
        cut_cube(cube, VIDX, "aline", [[10, 100], [16, 100]])
    with pytest.raises(ValueError, match="line grid"):
        cut_cube(cube, VIDX, "aline", [10, 100])


@pytest.mark.parametrize("grid, refused", [
    ([[10, 100], [9, 100]], "Inline number 9.0 is outside the cube: 10 to 14."),      # half a step before
    ([[10, 100], [10, 99.6]], "Crossline number 99.6 is outside the cube: 100 to 103."),
    ([[10, 100], [15, 100]], "Inline number 15.0 is outside the cube: 10 to 14."),     # half a step past
])
def test_aline_rows_take_the_numbers_a_section_takes(cube, grid, refused):
    with pytest.raises(ValueError) as error:
        cut_cube(cube, VIDX, "aline", grid)
    assert str(error.value) == refused


@pytest.mark.parametrize("step", [0.0, 4.0])
def test_a_one_sample_axis_takes_its_first_number_alone(step):
    one_deep = np.arange(12.0).reshape(3, 4, 1)
    vidx = dict(VIDX, DP_AMNT=1, DP_NCRT=step)
    np.testing.assert_array_equal(cut_cube(one_deep, vidx, "depth", 500.0), one_deep[:, :, 0].T)
    with pytest.raises(ValueError, match="Depth 501.0 is outside the cube: 500.0 to 500.0."):
        cut_cube(one_deep, vidx, "depth", 501.0)


def test_a_zero_increment_on_several_samples_is_refused(cube):
    with pytest.raises(ValueError, match="^DP_NCRT of the cube is zero$"):
        cut_cube(cube, dict(VIDX, DP_NCRT=0.0), "depth", 500.0)


@pytest.mark.parametrize("section_type, array", [
    ("inline", None), ("ILINE", None), ("iline", np.zeros((3, 4))),
])
def test_unknown_type_and_wrong_array(cube, section_type, array):
    with pytest.raises(ValueError, match="section type|3 axes"):
        cut_cube(cube if array is None else array, VIDX, section_type, 10)


BIG_VIDX = {"IL_FRST": 1, "IL_NCRT": 1, "IL_AMNT": 70, "XL_FRST": 1, "XL_NCRT": 1, "XL_AMNT": 45,
            "DP_FRST": 0.0, "DP_NCRT": 1.0, "DP_AMNT": 33}


@pytest.mark.parametrize("layout", [
    lambda a: a,
    lambda a: np.asfortranarray(a),
    lambda a: a.astype(">f8"),
    lambda a: np.repeat(a, 2, axis=2)[:, :, ::2],  # every other sample of a wider array
], ids=["C order", "Fortran order", "big-endian", "strided"])
@pytest.mark.parametrize("section_type, number, axis", [
    ("iline", 37, 0), ("xline", 2, 1), ("depth", 32.0, 2),
])
def test_sections_of_many_rows_are_fresh_copies_in_the_layout(section_type, number, axis, layout):
    # more rows and columns than the cutter turns at once, a part block last
    labelled = np.arange(70 * 45 * 33, dtype=np.float64).reshape(70, 45, 33)
    array3d = layout(labelled)
    index = int(number) - 1 if axis < 2 else int(number)
    first = cut_cube(array3d, BIG_VIDX, section_type, number)
    np.testing.assert_array_equal(first, np.take(labelled, index, axis=axis).T)
    assert first.flags.c_contiguous and first.flags.owndata and first.dtype == array3d.dtype
    second = cut_cube(array3d, BIG_VIDX, section_type, number)
    assert not np.shares_memory(first, array3d) and not np.shares_memory(first, second)
    first[...] = -1  # an edit of a cut reaches neither the cube nor a later cut
    np.testing.assert_array_equal(cut_cube(array3d, BIG_VIDX, section_type, number), second)
