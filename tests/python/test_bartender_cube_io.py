"""New cubes, subcubes, imports and exports from the cube menu: dialogs
emitting, workers on their own threads handing cubes to the data tree across
threads, and files that read back into the cube that was written."""
import os
import re
import threading

import numpy as np
import pytest

from segy_reader import require_segyio, segyio
from bartender_support import cube_from_vidx, cube_vidx, make_tree, opened, wait_all
from display_fakes import axis_values
from korvo_plugins.signal_dialog import close_all
from korvo_plugins.vevoza import bartender
from korvo_plugins.vevoza.bartender import Bartender
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.vevoza.extfmt.ost_seis import read_parm, read_seis
from survey_support import make_survey


@pytest.fixture
def setup(survey):
    cube = cube_from_vidx(survey)  # property "vel": each sample's depth
    cube.add_property("amp", array=np.random.default_rng(3).normal(size=(4, 5, 9)).astype(np.float32))
    tree = make_tree(survey, cube)
    return Bartender(tree), tree, cube


@pytest.fixture(autouse=True)
def close_dialogs():
    yield
    close_all()


def assert_same_cube(got, want, props):
    assert got.dict_vidx == want.dict_vidx
    for key, value in want.dict_vxyz.items():
        assert got.dict_vxyz[key] == pytest.approx(value)
    for prop in props:
        np.testing.assert_array_equal(got.prop[prop]["array3d"],
                                      np.asarray(want.prop[prop]["array3d"], dtype=np.float32))


# ---------------------------------------------------------------- new cubes

def test_a_new_cube_is_made_on_a_worker_thread_and_reaches_the_tree(qtbot, setup, monkeypatch):
    bt, tree, _ = setup
    made_on = []
    make = bartender.new_cube_from_vidx

    def spy(*args):
        made_on.append((args, threading.get_ident()))
        return make(*args)

    monkeypatch.setattr(bartender, "new_cube_from_vidx", spy)
    vidx = cube_vidx(dp=(100.0, 4.0, 6))
    bt.new_from_vidx()
    opened("CubeFromVidxDialog").start(vidx, "fresh", "vel", "depth")
    assert len(bt.workerThreads) == 1  # the emission returned with the thread started
    qtbot.waitUntil(lambda: "fresh" in tree.object_data, timeout=30000)
    assert wait_all(bt) == [None]
    (args, worker_thread), = made_on
    assert args == (vidx, tree.survey, "fresh", "vel", "depth") and worker_thread != threading.get_ident()
    assert tree.loaded_threads[-1] == threading.get_ident()  # taken in on the tree's thread
    fresh = tree.object_data["fresh"]
    np.testing.assert_array_equal(fresh.prop["vel"]["array3d"][2, 3], 100.0 + 4.0 * np.arange(6))


def test_two_requests_run_two_workers(qtbot, setup):
    bt, tree, _ = setup
    bt.new_from_vidx_manager(cube_vidx(), "a", "vel", "zeros")
    bt.new_from_vidx_manager(cube_vidx(), "b", "vel", "zeros")
    qtbot.waitUntil(lambda: {"a", "b"} <= set(tree.object_data), timeout=30000)
    assert len(bt.workerThreads) == 2 and wait_all(bt) == [None, None]


# ------------------------------------------------------------------ subcubes

def test_a_subcube_takes_the_sub_volume_of_every_property(setup, survey):
    bt, tree, cube = setup
    tree.survey = make_survey()  # the tree's survey, not the source cube's, goes to the subcube
    vidx = cube_vidx(il=(112, 2, 2), xl=(323, 6, 2), dp=(10.0, 10.0, 3))
    bt.extract_subcube()
    opened("ExtractCubeDialog").start("cube", "sub", vidx)
    sub = tree.object_data["sub"]
    assert isinstance(sub, Cube) and tree.loaded[-1] is sub
    assert sub.dict_vidx is vidx and sub.survey is tree.survey and cube.survey is survey
    assert list(sub.prop) == ["vel", "amp"]
    np.testing.assert_array_equal(sub.prop["amp"]["array3d"], cube.prop["amp"]["array3d"][1:3, 1:4:2, 2:7:2])
    assert sub.current_property in sub.prop
    assert sub.section_number["iline"] in (112, 114)
    vidx["IL_FRST"] = 0  # the very dictionary the dialog emitted
    assert sub.dict_vidx["IL_FRST"] == 0


def test_a_subcube_of_a_cube_without_properties_has_none(setup, survey):
    bt, tree, _ = setup
    empty = Cube("empty")
    empty.make_from_vidx(cube_vidx(), survey)
    tree.add_data_object(empty)
    bt.extract_subcube_worker("empty", "sub", cube_vidx(il=(110, 2, 2)))
    assert tree.object_data["sub"].prop == {}


# Requests between the source's lines (inlines 110-116 step 2, crosslines
# 320-332 step 3, depths 0-40 step 5): (first, last, increment, count) asked
# on one axis, and (first, last, increment, count) of the samples held.
BETWEEN_LINES = {
    "first inline between two": ("IL_", (112.5, 116, 2, 3), (112, 116, 2, 3)),   # index 1.25 -> 1
    "first depth off the grid": ("DP_", (7.0, 33.0, 10.0, 3), (5.0, 35.0, 10.0, 4)),
    "increment not a whole step": ("XL_", (320, 331, 5, 3), (320, 332, 6, 3)),  # stride 5/3 -> 2
    "count that is not the picks'": ("IL_", (110, 114, 2, 5), (110, 114, 2, 3)),
}


def assert_holds_the_named_samples(sub, source, prop):
    """Every sample of the subcube is the source's sample at the lines and
    depth its own volume index names."""
    index = []
    for prefix in ("IL_", "XL_", "DP_"):
        named = axis_values(sub.dict_vidx, prefix)
        at = (named - source.dict_vidx[prefix + "FRST"]) / source.dict_vidx[prefix + "NCRT"]
        assert np.allclose(at, np.round(at), rtol=0, atol=1e-6), prefix  # lines the source holds
        index.append(np.round(at).astype(int))
    np.testing.assert_array_equal(sub.prop[prop]["array3d"], source.prop[prop]["array3d"][np.ix_(*index)])


@pytest.mark.parametrize("case", BETWEEN_LINES)
def test_a_subcube_between_grid_lines_names_the_samples_it_holds(setup, tmp_path, case):
    bt, tree, cube = setup
    prefix, asked, held = BETWEEN_LINES[case]
    vidx = cube_vidx()
    vidx.update(zip((prefix + k for k in ("FRST", "LAST", "NCRT", "AMNT")), asked))
    untouched = {k: v for k, v in vidx.items() if not k.startswith(prefix)}
    bt.extract_subcube_worker("cube", "sub", vidx)
    sub = tree.object_data["sub"]
    assert sub.dict_vidx is vidx and {k: vidx[k] for k in untouched} == untouched
    assert tuple(vidx[prefix + k] for k in ("FRST", "LAST", "NCRT", "AMNT")) == held
    assert_holds_the_named_samples(sub, cube, "amp")
    counts = tuple(vidx[p + "AMNT"] for p in ("IL_", "XL_", "DP_"))
    assert (sub.dict_parm["NUM_PANELS"], sub.dict_parm["NUM_TRACES"], sub.dict_parm["NUM_SAMPLES"]) == counts
    assert sub.dict_parm["SAMPLE_START"] == vidx["DP_FRST"] and sub.dict_vxyz["AXIS_ORZ"] == vidx["DP_FRST"]
    # the export writes the lines and depths the records name, each with its own samples
    fn = str(tmp_path / "sub.sgy")
    sub.write_segy(fn, "amp")
    require_segyio()
    with segyio.open(fn, iline=segyio.TraceField.INLINE_3D, xline=segyio.TraceField.CROSSLINE_3D) as f:
        lines = [(f.header[k][segyio.TraceField.INLINE_3D], f.header[k][segyio.TraceField.CROSSLINE_3D])
                 for k in range(f.tracecount)]
        samples, written = f.samples.tolist(), segyio.tools.cube(f)
    il, xl, dp = (axis_values(vidx, p) for p in ("IL_", "XL_", "DP_"))
    assert lines == [(i, x) for i in il for x in xl] and samples == dp.tolist()
    np.testing.assert_array_equal(written, sub.prop["amp"]["array3d"])


def test_a_subcube_on_the_grid_keeps_its_index_as_emitted(setup):
    bt, tree, cube = setup
    vidx = cube_vidx(il=(112, 2, 2), xl=(323.0, 6, 2), dp=(10.0, 10.0, 3))
    before = [(k, v, type(v)) for k, v in vidx.items()]
    bt.extract_subcube_worker("cube", "sub", vidx)
    assert [(k, v, type(v)) for k, v in vidx.items()] == before
    assert_holds_the_named_samples(tree.object_data["sub"], cube, "amp")


def test_a_subcube_on_a_fractional_grid_keeps_its_spelling_of_the_lines(survey):
    source = cube_from_vidx(survey, vidx=cube_vidx(dp=(0.1, 0.2, 9)))
    tree = make_tree(survey, source)
    vidx = cube_vidx(dp=(0.7, 0.2, 3))  # 0.1 + 3 * 0.2 is 0.7000000000000001
    Bartender(tree).extract_subcube_worker("cube", "sub", vidx)
    assert (vidx["DP_FRST"], vidx["DP_LAST"]) == (0.7, 0.7 + 0.2 * 2)
    assert_holds_the_named_samples(tree.object_data["sub"], source, "vel")


def test_a_refused_subcube_leaves_the_emitted_index_as_it_was(setup):
    bt, tree, _ = setup
    vidx = cube_vidx(il=(112.5, 2, 2), dp=(0.0, 5.0, 99))  # snapped inline, last depth beyond the cube
    before = dict(vidx)
    with pytest.raises(ValueError, match="last depth"):
        bt.extract_subcube_worker("cube", "sub", vidx)
    assert vidx == before and "sub" not in tree.object_data


@pytest.mark.parametrize("cube_name, vidx_change, error", [
    ("nowhere", {}, KeyError),
    ("cube", {"drop": "DP_NCRT"}, KeyError),
])
def test_a_subcube_request_that_fails_emits_nothing(setup, cube_name, vidx_change, error):
    bt, tree, _ = setup
    vidx = cube_vidx()
    vidx.pop(vidx_change.get("drop", "unused"), None)
    with pytest.raises(error):
        bt.extract_subcube_worker(cube_name, "sub", vidx)
    assert "sub" not in tree.object_data and len(tree.loaded) == 1


# ---------------------------------------------------- exports and imports back

def test_voxet_export_and_import_round_trip_on_worker_threads(qtbot, setup, tmp_path):
    bt, tree, cube = setup
    fn = str(tmp_path / "cube.vo")
    bt.export_voxet()
    opened("ExportVoxetDialog").start("cube", "vel, amp", fn)
    assert wait_all(bt) == [None] and os.path.exists(fn)
    bt.import_voxet()
    opened("ImportVoxetDialog").start(fn, "vel,amp", "back")
    qtbot.waitUntil(lambda: "back" in tree.object_data, timeout=30000)
    assert wait_all(bt) == [None, None]
    back = tree.object_data["back"]
    assert back.survey is tree.main.survey and tree.loaded_threads[-1] == threading.get_ident()
    assert_same_cube(back, cube, ["vel", "amp"])


def test_javaseis_export_and_import_round_trip_on_the_gui_thread(setup, tmp_path):
    bt, tree, cube = setup
    folder = str(tmp_path / "cube.js")
    bt.export_javaseis()
    opened("ExportJavaseisDialog").start("cube", "amp", folder)
    bt.import_javaseis()
    opened("ImportJsDialog").start(folder, "js")  # done inside the emission
    assert bt.workerThreads == []
    assert_same_cube(tree.object_data["js"], cube, ["amp"])
    assert tree.object_data["js"].survey is tree.main.survey


def test_segy_and_ostrel_exports_write_the_samples(setup, tmp_path):
    bt, tree, cube = setup
    segy, parms = str(tmp_path / "cube.sgy"), str(tmp_path / "cube.txt")
    bt.export_segy_manager("cube", "amp", segy)
    bt.export_parms_manager("cube", "vel", parms)
    assert wait_all(bt) == [None, None]
    require_segyio()
    with segyio.open(segy, ignore_geometry=True) as f:
        traces = np.stack([f.trace[k] for k in range(f.tracecount)])
    np.testing.assert_array_equal(traces, cube.prop["amp"]["array3d"].reshape(20, 9))
    np.testing.assert_array_equal(read_seis(str(tmp_path / "cube.seis"), (4, 5, 9)), cube.prop["vel"]["array3d"])
    assert read_parm(str(tmp_path / "cube.parms"))["DATA_VEL_TYPE"] == cube.dict_parm["DATA_VEL_TYPE"]


def test_a_threaded_export_of_an_unknown_cube_fails_on_its_thread(setup, tmp_path):
    bt, tree, _ = setup
    fn = str(tmp_path / "x.sgy")
    assert bt.export_segy_manager("nowhere", "amp", fn) is None
    errors = wait_all(bt)
    assert isinstance(errors[0], KeyError) and not os.path.exists(fn)


def spoiled_export(cube, folder, fmt, record, key, value):
    """The cube written as a Voxet ("vo") or JavaSeis dataset ("js") in
    `folder`, one entry of one of its records then rewritten as the text
    `value`; returns the name to import."""
    if fmt == "vo":
        fn = os.path.join(folder, "cube.vo")
        cube.write_voxet(fn)
        text_file, line = fn, r"^KORVO_{} {} = .*$".format(record, key)
        entry = "KORVO_{} {} = {}".format(record, key, value)
    else:
        fn = os.path.join(folder, "cube.js")
        cube.write_javaseis(fn, "amp")
        text_file, line = os.path.join(fn, "FileProperties.txt"), r"^{}\.{} = .*$".format(record, key)
        entry = "{}.{} = {}".format(record, key, value)
    with open(text_file) as f:
        text, count = re.subn(line, entry, f.read(), flags=re.M)
    assert count == 1
    with open(text_file, "w") as f:
        f.write(text)
    return fn


# An entry of a read header that the cube could not work with later, and
# the words that refuse it.
SPOILED_HEADERS = [
    ("VIDX", "IL_NCRT", "0", "IL_NCRT of the volume index must not be 0"),
    ("VIDX", "DP_NCRT", "0.0", "DP_NCRT of the volume index must not be 0"),
    ("VIDX", "IL_FRST", "nan", "IL_FRST of the volume index must be finite, not nan"),
    ("VIDX", "DP_LAST", "'{0}'", "DP_LAST of the volume index must be a number, not '{0}'"),
    ("VIDX", "XL_AMNT", "2.5", "XL_AMNT of the volume index is not a count of 1 or more: 2.5"),
    ("PARM", "TRDX", "0.0", "TRDX and TRDY of the format-parameter record must not both be 0"),
    ("PARM", "NUM_SAMPLES", "inf", "NUM_SAMPLES of the format-parameter record must be finite, not inf"),
    ("PARM", "NUM_TRACES", "4", "NUM_TRACES of the format-parameter record is 4, XL_AMNT of the volume index 5"),
    ("VXYZ", "AXIS_DPZ", "None", "AXIS_DPZ of the corner record must be a number, not None"),
]


@pytest.mark.parametrize("fmt", ["vo", "js"])
@pytest.mark.parametrize("record, key, value, words", SPOILED_HEADERS)
def test_an_import_refuses_a_header_the_cube_cannot_take(qtbot, setup, tmp_path, fmt, record, key, value, words):
    bt, tree, cube = setup
    cube.dict_parm["TRDY"] = 0.0  # the crossline step along X alone
    fn = spoiled_export(cube, str(tmp_path), fmt, record, key, value)
    held = (dict(tree.object_data), list(tree.loaded))
    if fmt == "vo":  # on a worker thread
        bt.import_voxet_manager(fn, "amp", "back")
        error, = wait_all(bt)
    else:
        with pytest.raises(ValueError) as raised:
            bt.import_javaseis_worker(fn, "back")
        error = raised.value
    assert isinstance(error, ValueError)
    assert str(error) == "Cannot read a cube from {!r}: {}".format(fn, words)
    assert (dict(tree.object_data), list(tree.loaded)) == held


@pytest.mark.parametrize("text, names", [
    ("vel, amp", ["vel", "amp"]),
    ("vel,,amp", ["vel", "", "amp"]),
    ("vel,", ["vel", ""]),
    ("", [""]),
    ("amp", ["amp"]),
])
def test_voxet_export_names_are_split_at_commas_and_stripped(setup, text, names):
    bt, tree, cube = setup
    seen = []
    cube.write_voxet = lambda fn, prop_names: seen.append((fn, prop_names))
    bt.export_voxet_worker("cube", text, "out.vo")
    assert seen == [("out.vo", names)]


def test_voxet_export_names_must_be_text_before_any_lookup(setup):
    bt, _, _ = setup
    with pytest.raises(AttributeError):
        bt.export_voxet_worker("nowhere", ["vel"], "out.vo")
