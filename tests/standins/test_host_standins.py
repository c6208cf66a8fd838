"""The host stand-ins and the box factories, driven as the plug-ins use them."""
import gc
import logging
import threading
import weakref

import numpy as np
import pandas as pd
import pytest

from korvo.utils import worker_thread
from korvo.utils.convert_grid import get_step, ln2xy, xy2ln
from korvo.utils.convert_parms import (get_parm_from_vidx, get_vxyz_from_parm,
                                       get_vxyz_from_vidx)
from korvo.utils.envars import COORDINATE_PROPERTY_NAMES
from korvo.utils.worker_thread import WorkerThread
from korvo.widgets.data_tree import find_child
from korvo.widgets.property_table import add_array_percentile


class FakeSurvey:
    """Just the geometry record, as a survey holds it before `initialize`."""

    def __init__(self, geometry):
        self.geometry = geometry


def make_geometry(origin, il_step, xl_step, il_range, xl_range):
    """Geometry record of a grid with the given origin node and steps."""
    (il1, il2), (xl1, xl2) = il_range, xl_range
    o, s_il, s_xl = (np.asarray(v, dtype=float) for v in (origin, il_step, xl_step))
    p2 = o + (xl2 - xl1) * s_xl
    p3 = o + (il2 - il1) * s_il
    return {"P1_CRSX": o[0], "P1_CRSY": o[1], "P1_ILNO": il1, "P1_XLNO": xl1,
            "P2_CRSX": p2[0], "P2_CRSY": p2[1], "P2_XLNO": xl2,
            "P3_CRSX": p3[0], "P3_CRSY": p3[1], "P3_ILNO": il2}


def rotated(length, degrees):
    angle = np.radians(degrees)
    return (length * np.cos(angle), length * np.sin(angle))


# (name, origin, inline step, crossline step, inlines, crosslines)
SURVEYS = {
    # crossline step 90 degrees clockwise of the inline step: thumb "up"
    "rotated_up": ((612345.7, 4123456.3), rotated(25.0, 33.0), rotated(12.5, -57.0),
                   (100, 140), (10, 210)),
    # crossline step anticlockwise of the inline step: thumb "down"
    "rotated_down": ((-2500.0, 731.25), rotated(30.0, 211.0), rotated(15.0, 301.0),
                     (1, 61), (1001, 1101)),
    # inline numbers falling from the origin, oblique (non-square) cells
    "falling_oblique": ((50.0, -75.0), (3.0, 20.0), (12.0, -1.5), (500, 450), (7, 47)),
}


@pytest.fixture(params=sorted(SURVEYS))
def case(request):
    origin, il_step, xl_step, il_range, xl_range = SURVEYS[request.param]
    geometry = make_geometry(origin, il_step, xl_step, il_range, xl_range)
    return FakeSurvey(geometry), np.array(il_step), np.array(xl_step), il_range, xl_range


def all_nodes(il_range, xl_range):
    ils = np.arange(il_range[0], il_range[1] + np.sign(il_range[1] - il_range[0]),
                    np.sign(il_range[1] - il_range[0]))
    xls = np.arange(xl_range[0], xl_range[1] + 1)
    return np.array([(il, xl) for il in ils for xl in xls], dtype=np.int64)


# ---------------------------------------------------------------- get_step

def test_get_step_worked_example():
    geometry = make_geometry((1000.0, 2000.0), (0.0, 25.0), (12.5, 0.0), (100, 140), (10, 210))
    assert get_step(geometry) == (0.0, 25.0, 12.5, 0.0)


def test_get_step_reads_the_geometry_corners(case):
    survey, il_step, xl_step, _, _ = case
    np.testing.assert_allclose(get_step(survey.geometry), [*il_step, *xl_step],
                               rtol=1e-12, atol=1e-9)


@pytest.mark.parametrize("change, error", [
    ({"P3_ILNO": 100}, ValueError),          # one inline: no inline step
    ({"P2_XLNO": 10}, ValueError),           # one crossline: no crossline step
    ({"P1_CRSX": "1000"}, TypeError),
    ({"P2_CRSY": None}, TypeError),
    ({"P1_ILNO": float("nan")}, ValueError),
])
def test_get_step_refuses_bad_geometry(change, error):
    geometry = make_geometry((1000.0, 2000.0), (0.0, 25.0), (12.5, 0.0), (100, 140), (10, 210))
    geometry.update(change)
    with pytest.raises(error):
        get_step(geometry)


def test_get_step_names_a_missing_key():
    geometry = make_geometry((0.0, 0.0), (0.0, 25.0), (12.5, 0.0), (1, 5), (1, 5))
    del geometry["P3_CRSY"]
    with pytest.raises(KeyError, match="P3_CRSY"):
        get_step(geometry)


# ------------------------------------------------------ xy2ln and ln2xy

def test_every_node_maps_to_its_own_numbers_and_back(case):
    survey, _, _, il_range, xl_range = case
    nodes = all_nodes(il_range, xl_range)
    xy = ln2xy(nodes, survey=survey)
    assert xy.shape == (len(nodes), 2)
    back = xy2ln(xy, survey=survey)
    assert back.dtype.kind == "i"
    np.testing.assert_array_equal(back, nodes)
    np.testing.assert_array_equal(ln2xy(back, survey=survey), xy)


def test_corner_nodes_lie_on_the_geometry_points(case):
    survey, _, _, _, _ = case
    g = survey.geometry
    nodes = [(g["P1_ILNO"], g["P1_XLNO"]), (g["P1_ILNO"], g["P2_XLNO"]),
             (g["P3_ILNO"], g["P1_XLNO"])]
    points = [(g["P1_CRSX"], g["P1_CRSY"]), (g["P2_CRSX"], g["P2_CRSY"]),
              (g["P3_CRSX"], g["P3_CRSY"])]
    np.testing.assert_allclose(ln2xy(nodes, survey=survey), points, rtol=0, atol=1e-6)
    np.testing.assert_array_equal(xy2ln(points, survey=survey), nodes)


def test_points_near_a_node_take_its_numbers_and_z_is_ignored(case):
    survey, il_step, xl_step, il_range, xl_range = case
    nodes = all_nodes(il_range, xl_range)[::37]
    sign_il = np.sign(il_range[1] - il_range[0])
    xy = ln2xy(nodes, survey=survey) + 0.3 * sign_il * il_step - 0.45 * xl_step
    xyz = np.column_stack((xy, np.full(len(xy), -1234.5)))
    np.testing.assert_array_equal(xy2ln(xyz, survey=survey), nodes)


@pytest.mark.parametrize("pair", [(120, 50), [120.0, 50.0], np.array([120, 50], np.int32)])
def test_one_pair_gives_one_pair(pair):
    geometry = make_geometry((1000.0, 2000.0), (0.0, 25.0), (12.5, 0.0), (100, 140), (10, 210))
    survey = FakeSurvey(geometry)
    xy = ln2xy(pair, survey=survey)
    assert xy.shape == (2,)
    np.testing.assert_allclose(xy, (1000.0 + 40 * 12.5, 2000.0 + 20 * 25.0))
    ln = xy2ln(xy, survey=survey)
    assert ln.shape == (2,) and (ln[0], ln[1]) == (120, 50)
    # a point of X, Y, Z is still one point
    assert tuple(xy2ln([*xy, -10.0], survey=survey)) == (120, 50)
    # the survey may also be passed by position, as the cube does
    np.testing.assert_array_equal(ln2xy(pair, survey), xy)


def test_no_rows_give_no_rows():
    survey = FakeSurvey(make_geometry((0.0, 0.0), (0.0, 25.0), (12.5, 0.0), (1, 5), (1, 5)))
    assert xy2ln(np.empty((0, 3)), survey=survey).shape == (0, 2)
    assert ln2xy(np.empty((0, 2), np.int32), survey=survey).shape == (0, 2)


@pytest.mark.parametrize("func, values, survey, error", [
    (xy2ln, [(0.0, 0.0)], None, TypeError),
    (ln2xy, [(1, 1)], object(), TypeError),
    (xy2ln, [("a", "b")], "ok", TypeError),
    (ln2xy, [1, 2, 3], "ok", ValueError),
    (xy2ln, [1.0], "ok", ValueError),
    (xy2ln, np.zeros((2, 2, 2)), "ok", ValueError),
    (xy2ln, [(np.nan, 0.0)], "ok", ValueError),
    (ln2xy, [(1, np.inf)], "ok", ValueError),
])
def test_conversions_refuse_bad_input(func, values, survey, error):
    if survey == "ok":
        survey = FakeSurvey(make_geometry((0.0, 0.0), (0.0, 25.0), (12.5, 0.0), (1, 5), (1, 5)))
    with pytest.raises(error):
        func(values, survey=survey)


def test_parallel_axes_are_refused():
    survey = FakeSurvey(make_geometry((0.0, 0.0), (10.0, 10.0), (5.0, 5.0), (1, 5), (1, 5)))
    with pytest.raises(ValueError, match="IL is parallel to XL."):
        xy2ln([(3.0, 1.0)], survey=survey)


# ------------------------------------------------------------ record makers

FORMAT_KEYS = ["PNDX", "PNDY", "TRDX", "TRDY", "TRACE_START", "PANEL_START",
               "SAMPLE_START", "SAMPLE_INC", "DATA_VEL_TYPE", "DATA_PRECISION",
               "DEPTH_OUTPUT", "TRACE_UNIT", "PANEL_UNIT", "SAMPLE_UNIT", "DATA_UNIT"]
CORNER_KEYS = ["AXIS_ORX", "AXIS_ORY", "AXIS_ORZ", "AXIS_XLX", "AXIS_XLY", "AXIS_XLZ",
               "AXIS_ILX", "AXIS_ILY", "AXIS_ILZ", "AXIS_DPZ"]
KEYWORDS = {"dataPrecision": "int16", "dataVelType": "Vp", "depthOutput": "Time",
            "traceUnit": "m", "panelUnit": "m", "sampleUnit": "ms", "dataUnit": "m/s"}
KEYWORD_KEYS = {"dataPrecision": "DATA_PRECISION", "dataVelType": "DATA_VEL_TYPE",
                "depthOutput": "DEPTH_OUTPUT", "traceUnit": "TRACE_UNIT",
                "panelUnit": "PANEL_UNIT", "sampleUnit": "SAMPLE_UNIT", "dataUnit": "DATA_UNIT"}


def cube_vidx(il_range, xl_range):
    """A cube on every other inline and every crossline from the second, with
    depths 0..3000 step 10."""
    il_ncrt = 2.0 * np.sign(il_range[1] - il_range[0])
    il_amnt = abs(il_range[1] - il_range[0]) // 2 + 1
    xl_amnt = xl_range[1] - xl_range[0]
    return {"IL_FRST": il_range[0], "IL_LAST": il_range[0] + il_ncrt * (il_amnt - 1),
            "IL_NCRT": il_ncrt, "IL_AMNT": il_amnt,
            "XL_FRST": xl_range[0] + 1, "XL_LAST": xl_range[1], "XL_NCRT": 1.0,
            "XL_AMNT": xl_amnt,
            "DP_FRST": 0, "DP_LAST": 3000, "DP_NCRT": 10.0, "DP_AMNT": 301}


def corners_from_vidx(vidx, survey):
    return get_vxyz_from_vidx(vidx, survey)


def corners_from_parm(vidx, survey):
    return get_vxyz_from_parm(get_parm_from_vidx(vidx, survey))


@pytest.mark.parametrize("make_corners", [corners_from_vidx, corners_from_parm])
def test_corner_record_contract(case, make_corners):
    survey, _, _, il_range, xl_range = case
    vidx = cube_vidx(il_range, xl_range)
    vxyz = make_corners(vidx, survey)
    assert sorted(vxyz) == sorted(CORNER_KEYS)
    corners = [(vxyz["AXIS_ORX"], vxyz["AXIS_ORY"]), (vxyz["AXIS_XLX"], vxyz["AXIS_XLY"]),
               (vxyz["AXIS_ILX"], vxyz["AXIS_ILY"])]
    np.testing.assert_array_equal(
        xy2ln(np.array(corners), survey=survey),
        [(vidx["IL_FRST"], vidx["XL_FRST"]), (vidx["IL_FRST"], vidx["XL_LAST"]),
         (vidx["IL_LAST"], vidx["XL_FRST"])])
    assert vxyz["AXIS_ORZ"] == vxyz["AXIS_XLZ"] == vxyz["AXIS_ILZ"] == vidx["DP_FRST"]
    assert vxyz["AXIS_DPZ"] == vidx["DP_LAST"]


def test_format_parameters_place_each_cube_line(case):
    survey, il_step, xl_step, il_range, xl_range = case
    vidx = cube_vidx(il_range, xl_range)
    parm = get_parm_from_vidx(vidx, survey)
    assert set(FORMAT_KEYS) <= set(parm)
    np.testing.assert_allclose((parm["PNDX"], parm["PNDY"]), vidx["IL_NCRT"] * il_step)
    np.testing.assert_allclose((parm["TRDX"], parm["TRDY"]), vidx["XL_NCRT"] * xl_step)
    origin = ln2xy((vidx["IL_FRST"], vidx["XL_FRST"]), survey=survey)
    assert (parm["TRACE_START"], parm["PANEL_START"]) == tuple(origin)
    assert (parm["SAMPLE_START"], parm["SAMPLE_INC"]) == (vidx["DP_FRST"], vidx["DP_NCRT"])
    # an inline section moved by k cube inlines lands k panel offsets away,
    # on the inline that ln2xy places there
    k = 3
    moved = ln2xy((vidx["IL_FRST"] + k * vidx["IL_NCRT"], vidx["XL_FRST"]), survey=survey)
    np.testing.assert_allclose(moved, origin + k * np.array((parm["PNDX"], parm["PNDY"])))


def test_format_keywords_set_their_keys_and_defaults_fill_the_rest():
    survey = FakeSurvey(make_geometry((0.0, 0.0), (0.0, 25.0), (12.5, 0.0), (100, 200), (10, 60)))
    vidx = cube_vidx((100, 200), (10, 60))
    default = get_parm_from_vidx(vidx, survey)
    assert default["DATA_VEL_TYPE"] == "Amplitude"
    given = get_parm_from_vidx(vidx, survey, **KEYWORDS)
    for keyword, key in KEYWORD_KEYS.items():
        assert given[key] == KEYWORDS[keyword]
    # a subset hands its parent's values back and gets the same record values
    parent_values = {kw: default[key] for kw, key in KEYWORD_KEYS.items()}
    assert get_parm_from_vidx(vidx, survey, **parent_values) == default
    with pytest.raises(TypeError, match="dataVelTyp"):
        get_parm_from_vidx(vidx, survey, dataVelTyp="Vp")


def test_record_makers_return_new_dictionaries_and_leave_inputs_alone():
    survey = FakeSurvey(make_geometry((0.0, 0.0), (0.0, 25.0), (12.5, 0.0), (100, 200), (10, 60)))
    vidx = cube_vidx((100, 200), (10, 60))
    kept = dict(vidx)
    parm1, parm2 = get_parm_from_vidx(vidx, survey), get_parm_from_vidx(vidx, survey)
    assert parm1 == parm2 and parm1 is not parm2
    parm1_kept = dict(parm1)
    vxyz1, vxyz2 = get_vxyz_from_parm(parm1), get_vxyz_from_parm(parm1)
    assert vxyz1 == vxyz2 and vxyz1 is not vxyz2
    assert get_vxyz_from_vidx(vidx, survey) is not get_vxyz_from_vidx(vidx, survey)
    assert vidx == kept and parm1 == parm1_kept


@pytest.mark.parametrize("key, value, error", [
    ("IL_FRST", None, KeyError),
    ("XL_NCRT", "1", TypeError),
    ("DP_AMNT", 0, ValueError),
    ("IL_AMNT", 2.5, ValueError),
])
def test_format_parameters_refuse_a_bad_volume_index(key, value, error):
    survey = FakeSurvey(make_geometry((0.0, 0.0), (0.0, 25.0), (12.5, 0.0), (100, 200), (10, 60)))
    vidx = cube_vidx((100, 200), (10, 60))
    if value is None:
        del vidx[key]
    else:
        vidx[key] = value
    with pytest.raises(error, match=key):
        get_parm_from_vidx(vidx, survey)


# ----------------------------------------------------------- worker thread

def test_worker_runs_with_its_arguments_off_the_calling_thread():
    seen = {}

    def worker(a, b):
        seen["args"] = (a, b)
        seen["thread"] = threading.get_ident()

    bee = WorkerThread(worker, ("cube1", 3))
    bee.start()
    assert bee.wait(10000)
    assert seen["args"] == ("cube1", 3)
    assert seen["thread"] != threading.get_ident()
    assert bee.error is None


def test_worker_exception_is_logged_with_its_traceback(caplog):
    def failing_worker(name):
        raise KeyError(name)

    caplog.set_level(logging.INFO, logger="korvo")
    bee = WorkerThread(failing_worker, ("no_such_cube",))
    bee.start()
    assert bee.wait(10000)
    assert isinstance(bee.error, KeyError)
    records = [r for r in caplog.records if r.levelno == logging.ERROR]
    assert len(records) == 1 and records[0].name == "korvo"
    assert "failing_worker" in records[0].getMessage()
    assert records[0].exc_info is not None
    assert "Traceback" in caplog.text and "raise KeyError(name)" in caplog.text


def test_a_wrong_argument_count_is_logged_not_lost(caplog):
    bee = WorkerThread(lambda a, b: None, ())
    bee.start()
    assert bee.wait(10000)
    assert isinstance(bee.error, TypeError)
    assert "Traceback" in caplog.text


def test_a_dropped_running_thread_is_kept_until_it_finishes():
    release = threading.Event()
    bee = WorkerThread(release.wait, (10,))
    bee.start()
    ref = weakref.ref(bee)
    del bee
    gc.collect()
    assert ref() is not None and ref().isRunning()   # dropping it must not abort
    release.set()
    assert ref().wait(10000)
    # finished threads are let go at the latest when the next one starts
    nxt = WorkerThread(lambda: None, ())
    nxt.start()
    nxt.wait(10000)
    gc.collect()
    assert ref() is None
    assert nxt in worker_thread._RUNNING or nxt.isFinished()


# ----------------------------------------------------- tree and properties

def test_find_child_matches_whole_text_or_its_first_characters():
    from qtpy.QtWidgets import QTreeWidgetItem
    cube = QTreeWidgetItem(["cube1"])
    props = QTreeWidgetItem(cube, ["properties"])
    sections = QTreeWidgetItem(cube, ["sections"])
    vel = QTreeWidgetItem(props, ["vel"])
    QTreeWidgetItem(props, ["velocity"])
    xline = QTreeWidgetItem(sections, ["xline"])
    assert find_child(cube, "properties") is props
    assert find_child(cube, "sections") is sections
    assert find_child(props, "vel") is vel            # not "velocity"
    assert find_child(sections, "xline_section", nchar=5) is xline
    assert find_child(sections, "iline", nchar=5) is None
    assert find_child(props, "density") is None


@pytest.mark.parametrize("key", ["array1d", "array2d", "array3d"])
def test_percentiles_ignore_nan_and_update_the_record_in_place(key):
    values = np.arange(101, dtype=np.float32)
    values[::10] = np.nan
    shape = {"array1d": (101,), "array2d": (1, 101), "array3d": (1, 1, 101)}[key]
    record = {key: values.reshape(shape), "colorClip": [0, 1]}
    assert add_array_percentile(record) is None
    np.testing.assert_allclose(record["arrayPercentiles"],
                               np.nanpercentile(values, [0, 10, 50, 90, 100]))
    assert record["colorClip"] == [0, 1]


@pytest.mark.parametrize("record, expected", [
    ({"array1d": np.full(4, np.nan)}, [np.nan] * 5),
    ({"array1d": np.array([], dtype=float)}, [np.nan] * 5),
    ({"array1d": np.array([7])}, [7.0] * 5),
    ({"array1d": np.array(["well-a", "well-b"])}, [np.nan] * 5),
    ({"array1d": np.zeros(2, dtype=[("a", "i4"), ("b", "f8")])}, [np.nan] * 5),
])
def test_percentiles_of_arrays_without_spread(record, expected):
    add_array_percentile(record)
    np.testing.assert_array_equal(record["arrayPercentiles"], expected)


def test_percentiles_need_a_value_array():
    with pytest.raises(KeyError):
        add_array_percentile({"colorClip": [0, 1]})


# ----------------------------------------------------------------- factories

def test_line_factory_takes_the_coordinate_columns():
    from dezeza.new.new import init_dob_from_dframe
    outline = np.array([[100, 200, 0.0], [100, 300, 0.0], [150, 300, 0.0], [150, 200, 0.0]])
    table = pd.DataFrame(outline, columns=list(COORDINATE_PROPERTY_NAMES))
    line = init_dob_from_dframe("box", table)
    assert (line.name, line.geometry_type) == ("box", "Line")
    assert line.vertexes["xyz"].dtype == np.float64
    np.testing.assert_array_equal(line.vertexes["xyz"], outline)
    assert init_dob_from_dframe("box", table) is not line


def test_label_factory_turns_text_cells_back_into_numbers():
    from zedirid.new.new import init_dob_from_dframe
    rows = [[100.0, 250.0, 0.0, "IL = 10"], [125.0, 200.0, 0.0, "XL = 1"],
            [100.0, 200.0, 0.0, "Origin"]]
    cells = np.array(rows)                     # one array of text, as the survey makes it
    assert cells.dtype.kind == "U" and cells[1, 0] == "125.0"
    table = pd.DataFrame(cells, columns=list(COORDINATE_PROPERTY_NAMES) + ["Label"])
    labels = init_dob_from_dframe("box labels", table)
    assert (labels.name, labels.geometry_type) == ("box labels", "Label")
    assert labels.vertexes["xyz"].dtype == np.float64
    np.testing.assert_array_equal(labels.vertexes["xyz"], [r[:3] for r in rows])
    assert labels.vertexes["label"] == ["IL = 10", "XL = 1", "Origin"]
