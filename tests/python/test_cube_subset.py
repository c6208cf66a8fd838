"""Subsets of a cube (no interpolation) and its trace lists."""
import numpy as np
import pytest

from segy_reader import require_segyio, segyio
from korvo.utils.convert_grid import ln2xy
from korvo.utils.convert_parms import get_vxyz_from_parm

from korvo_plugins.vevoza import cube as cube_mod

from cube_fixtures import IL_STEP, XL_STEP, cube_survey, make_cube, make_vidx, ramp
from display_fakes import trace_lines
from store_support import load_as_host, save_as_host

Cube = cube_mod.Cube

BIG = dict(il=(100, 2, 51), xl=(10, 1, 51), dp=(0, 10, 301))


def subset_vidx(il, xl, dp):
    """A subset index from (first, last, increment) per axis; counts as picked."""
    vidx = {}
    for prefix, (first, last, inc) in zip(("IL_", "XL_", "DP_"), (il, xl, dp)):
        vidx.update({prefix + "FRST": first, prefix + "LAST": last, prefix + "NCRT": inc,
                     prefix + "AMNT": int((last - first) // inc) + 1})
    return vidx


def test_worked_example_picks_the_cube_samples():
    cube = make_cube(vidx=make_vidx(**BIG), props=("vel", "den"))
    sub = subset_vidx((120, 160, 4), (20, 40, 1), (1000, 2000, 20))
    prop_data, vxyz, parm = cube.extract_subset(sub)
    assert list(prop_data) == ["vel", "den"]
    for name, values in prop_data.items():
        assert values.shape == (11, 21, 51) and values.dtype == np.float32
        np.testing.assert_array_equal(values, cube.prop[name]["array3d"][10:31:2, 10:31, 100:201:2])
        assert values.flags.c_contiguous and not np.shares_memory(values, cube.prop[name]["array3d"])
    assert (parm["TRACE_START"], parm["PANEL_START"]) == tuple(ln2xy((120, 20), survey=cube.survey))
    assert parm["SAMPLE_START"] == 1000 and vxyz == get_vxyz_from_parm(parm)


def test_own_index_gives_full_independent_copies_and_the_cube_is_unchanged():
    cube = make_cube(props=("vel", "den"))
    vidx_before, parm_before = dict(cube.dict_vidx), dict(cube.dict_parm)
    prop_data, vxyz, parm = cube.extract_subset(cube.dict_vidx)
    for name in ("vel", "den"):
        np.testing.assert_array_equal(prop_data[name], cube.prop[name]["array3d"])
    prop_data["vel"][...] = -1
    assert cube.prop["vel"]["array3d"].min() >= 0
    assert cube.dict_vidx == vidx_before and cube.dict_parm == parm_before
    assert vxyz == cube.dict_vxyz


@pytest.mark.parametrize("first, inc, start, stride", [
    (105, 2, 2, 1),   # (105 - 100) / 2 = 2.5 -> 2
    (107, 2, 4, 1),   # 3.5 -> 4
    (104, 3, 2, 2),   # 3 / 2 = 1.5 -> 2
    (104, 5, 2, 2),   # 2.5 -> 2
    (101, 2, 0, 1),   # 0.5 -> 0
])
def test_sample_picks_round_half_to_even(first, inc, start, stride):
    cube = make_cube()  # inlines 100 to 120 step 2
    sub = dict(cube.dict_vidx, IL_FRST=first, IL_LAST=120, IL_NCRT=inc)
    values = cube.extract_subset(sub)[0]["vel"]
    np.testing.assert_array_equal(values, cube.prop["vel"]["array3d"][start::stride])


@pytest.mark.parametrize("change, message", [
    ({"IL_FRST": 98}, "first inline 98"),            # index -1 would wrap to the last inline
    ({"IL_FRST": 122, "IL_LAST": 130}, "first inline 122"),
    ({"XL_LAST": 31}, "last crossline 31"),
    ({"DP_LAST": 1e300}, "last depth"),
    ({"IL_NCRT": 0.9}, "increment 0.9"),              # 0.45 rounds to a stride of 0
    ({"DP_NCRT": -4}, "increment -4"),
    ({"XL_FRST": 20, "XL_LAST": 12}, "comes before"),
    ({"DP_FRST": float("nan")}, "finite"),
])
def test_subsets_outside_the_cube_are_refused_before_any_copy(monkeypatch, change, message):
    cube = make_cube()
    calls = []
    monkeypatch.setattr(cube_mod, "get_parm_from_vidx", lambda *a, **k: calls.append(a))
    with pytest.raises(ValueError, match=message):
        cube.extract_subset(dict(cube.dict_vidx, **change))
    assert calls == []


def test_prop_name_picks_one_property_and_a_cube_without_any_still_gets_records():
    cube = make_cube(props=("vel", "den"))
    assert list(cube.extract_subset(cube.dict_vidx, prop_name="den")[0]) == ["den"]
    with pytest.raises(KeyError):
        cube.extract_subset(cube.dict_vidx, "nothing")
    with pytest.raises(KeyError, match="DP_LAST"):
        cube.extract_subset({k: v for k, v in cube.dict_vidx.items() if k != "DP_LAST"})
    empty = make_cube(props=())
    prop_data, vxyz, parm = empty.extract_subset(empty.dict_vidx)
    assert prop_data == {} and vxyz == empty.dict_vxyz


def test_subset_records_carry_the_cube_data_description(monkeypatch):
    cube = Cube()
    cube.make_from_vidx(make_vidx(), cube_survey(), dataPrecision="float64", dataVelType="vel",
                        depthOutput="Time", traceUnit="m", panelUnit="m", sampleUnit="ms",
                        dataUnit="m/s")
    sub = subset_vidx((102, 110, 4), (12, 20, 2), (120, 200, 8))
    _, vxyz, parm = cube.extract_subset(sub)
    for key in ("DATA_PRECISION", "DATA_VEL_TYPE", "DEPTH_OUTPUT", "TRACE_UNIT", "PANEL_UNIT",
                "SAMPLE_UNIT", "DATA_UNIT"):
        assert parm[key] == cube.dict_parm[key]
    assert parm["NUM_PANELS"] == 3 and parm["SAMPLE_INC"] == 8
    calls = []

    def spy(*args, **kwargs):
        calls.append((args, kwargs))
        return cube.dict_parm

    monkeypatch.setattr(cube_mod, "get_parm_from_vidx", spy)
    cube.extract_subset(sub)
    assert calls[0][0] == (sub, cube.survey) and calls[0][0][0] is sub
    assert list(calls[0][1]) == ["dataPrecision", "dataVelType", "depthOutput", "traceUnit",
                                 "panelUnit", "sampleUnit", "dataUnit"]


def layouts(values):
    return [
        ("c order", values),
        ("fortran order", np.asfortranarray(values)),
        ("strided view", np.repeat(values, 2, axis=1)[:, ::2, :]),
        ("reversed axes", values[::-1, :, ::-1].copy()[::-1, :, ::-1]),
        ("negative strides", values[::-1][::-1]),
    ]


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.int16, np.uint8, np.bool_, np.complex64])
def test_any_layout_and_element_type_copies_like_numpy(dtype):
    cube = make_cube(props=())
    base = ramp(cube.dict_vidx, dtype=np.float64)
    sub = subset_vidx((102, 118, 4), (11, 29, 3), (104, 296, 8))
    for label, values in layouts(base.astype(dtype)):
        cube.prop["p"] = {"array3d": values}
        got = cube.extract_subset(sub)[0]["p"]
        expected = values[1:10:2, 1:20:3, 1:50:2]
        assert got.dtype == values.dtype and got.flags.c_contiguous, label
        np.testing.assert_array_equal(got, expected, err_msg=label)


def test_property_arrays_that_do_not_fit_the_index_are_refused():
    cube = make_cube(props=())
    cube.prop["p"] = {"array3d": np.zeros((11, 21, 50))}
    with pytest.raises(ValueError, match="shape"):
        cube.extract_subset(cube.dict_vidx)
    cube.prop["p"] = {"array3d": np.empty((11, 21, 51), dtype=object)}
    with pytest.raises(TypeError, match="numbers"):
        cube.extract_subset(cube.dict_vidx)


def trace_cube(**vidx):
    cube = Cube()
    cube.set_vidx_dict(dict(make_vidx(), **vidx))
    return cube


def test_trace_list_worked_example():
    cube = trace_cube(IL_FRST=100, IL_NCRT=2, IL_AMNT=3, XL_FRST=10, XL_NCRT=1, XL_AMNT=2)
    traces = cube.get_traces_ln()
    assert traces.dtype == np.int32
    assert traces.tolist() == [[100, 10], [100, 11], [102, 10], [102, 11], [104, 10], [104, 11]]


@pytest.mark.parametrize("first, inc, expected", [
    (100.7, 1, [100, 101, 102]), (-0.5, 1, [0, 0, 1]), (-1.5, 1, [-1, 0, 0]), (-2.5, 0.5, [-2, -2, -1]),
])
def test_trace_numbers_truncate_toward_zero_like_numpy(first, inc, expected):
    cube = trace_cube(IL_FRST=first, IL_NCRT=inc, IL_AMNT=3, XL_AMNT=1)
    assert cube.get_traces_ln()[:, 0].tolist() == expected
    assert expected == (first + inc * np.arange(3.0)).astype(np.int32).tolist()


@pytest.mark.parametrize("change, error", [
    ({"IL_AMNT": 0}, None), ({"XL_AMNT": 2.5}, TypeError), ({"IL_FRST": 3e9}, ValueError),
    ({"XL_NCRT": float("inf")}, ValueError),
])
def test_trace_list_edge_counts_and_bad_numbers(change, error):
    cube = trace_cube(**change)
    if error is None:
        assert cube.get_traces_ln().shape == (0, 2)
    else:
        with pytest.raises(error):
            cube.get_traces_ln()
        assert not hasattr(cube, "traces_ln")


def test_trace_lists_are_kept_while_nothing_changes():
    cube = make_cube()
    ln, xy = cube.get_traces_ln(), cube.get_traces_xy()
    assert cube.get_traces_ln() is ln and cube.get_traces_xy() is xy
    np.testing.assert_array_equal(ln, trace_lines(cube.dict_vidx, np.int32))
    np.testing.assert_array_equal(xy, ln2xy(ln, survey=cube.survey))
    cube.dict_vidx["DP_FRST"] = 200  # depths are no part of the lists
    cube.set_vidx_dict(dict(cube.dict_vidx))
    assert cube.get_traces_ln() is ln and cube.get_traces_xy() is xy
    fresh = make_cube()
    fresh.get_traces_xy()
    assert fresh.traces_ln.shape == (11 * 21, 2) and fresh.traces_xy.shape == (11 * 21, 2)


def other_store(tmp_path):
    other = make_cube(vidx=make_vidx(il=(140, 2, 11), xl=(30, 1, 21)))
    return save_as_host(other, tmp_path / "other.db")


# What a kept list was made from, changed: the lists must name the records
# and the survey the cube then has.
TRACE_SOURCE_CHANGES = {
    "index changed in place": lambda c, _: c.dict_vidx.update(IL_FRST=140, IL_LAST=160),
    "set_vidx_dict": lambda c, _: c.set_vidx_dict(dict(c.dict_vidx, XL_FRST=30, XL_LAST=50)),
    "set_survey": lambda c, _: c.set_survey(cube_survey("down")),
    "make_from_vidx on another survey": lambda c, _: c.make_from_vidx(dict(c.dict_vidx), cube_survey("down")),
    "translation": lambda c, _: c.translate_xyz(2 * XL_STEP, 2 * IL_STEP),
    "load without a survey": lambda c, tmp: (setattr(c, "survey", None),
                                             load_as_host(c, other_store(tmp), save=False),
                                             setattr(c, "survey", cube_survey())),
}


@pytest.mark.parametrize("change", TRACE_SOURCE_CHANGES)
def test_trace_lists_follow_the_records_and_the_survey(tmp_path, change):
    cube = make_cube()
    old_ln, old_xy = cube.get_traces_ln(), cube.get_traces_xy()
    TRACE_SOURCE_CHANGES[change](cube, tmp_path)
    ln, xy = cube.get_traces_ln(), cube.get_traces_xy()
    np.testing.assert_array_equal(ln, trace_lines(cube.dict_vidx, np.int32))
    np.testing.assert_array_equal(xy, ln2xy(trace_lines(cube.dict_vidx, np.int32), survey=cube.survey))
    assert not np.array_equal(xy, old_xy)
    assert cube.get_traces_ln() is ln and cube.get_traces_xy() is xy


def test_segy_export_after_new_first_lines_names_them_everywhere(tmp_path):
    cube = make_cube(vidx=make_vidx(il=(100, 2, 11), xl=(10, 1, 21), dp=(100, 4, 51)))
    cube.get_traces_xy()
    cube.set_vidx_dict(dict(cube.dict_vidx, IL_FRST=140, IL_LAST=160))
    fn = str(tmp_path / "moved.sgy")
    cube.write_segy(fn)
    require_segyio()
    with segyio.open(fn, iline=segyio.TraceField.INLINE_3D, xline=segyio.TraceField.CROSSLINE_3D) as f:
        text = segyio.tools.wrap(f.text[0].decode("ascii", "replace"))
        headers = [(h[segyio.TraceField.INLINE_3D], h[segyio.TraceField.CROSSLINE_3D],
                    h[segyio.TraceField.CDP_X], h[segyio.TraceField.CDP_Y]) for h in f.header]
        scalar = f.header[0][segyio.TraceField.SourceGroupScalar]
    assert "INLINES 140 TO 160" in text
    want = trace_lines(cube.dict_vidx, np.int32)
    assert [h[:2] for h in headers] == [tuple(row) for row in want.tolist()]
    factor = -scalar if scalar < 0 else 1 / scalar
    np.testing.assert_allclose(np.array([h[2:] for h in headers]) / factor, ln2xy(want, survey=cube.survey))


def test_failed_conversion_leaves_no_xy_list():
    cube = make_cube()
    cube.survey = None
    with pytest.raises(TypeError):
        cube.get_traces_xy()
    assert hasattr(cube, "traces_ln") and not hasattr(cube, "traces_xy")


@pytest.mark.parametrize("rebuild", ["vidx", "vxyz"])
def test_rebuilt_records_drop_the_kept_trace_lists(rebuild):
    # Same counts at other line numbers: the lists of the old records must go.
    cube = make_cube()
    old_ln, old_xy = cube.get_traces_ln().copy(), cube.get_traces_xy().copy()
    other = make_cube(vidx=make_vidx(il=(120, 2, 11), xl=(20, 1, 21)))
    if rebuild == "vidx":
        cube.make_from_vidx(other.dict_vidx, cube.survey)
    else:
        cube.make_from_vxyz(other.dict_vxyz, other.dict_vidx, cube.survey)
    np.testing.assert_array_equal(cube.get_traces_ln(), other.get_traces_ln())
    np.testing.assert_allclose(cube.get_traces_xy(), other.get_traces_xy())
    assert not np.array_equal(cube.get_traces_ln(), old_ln) and not np.allclose(cube.get_traces_xy(), old_xy)
