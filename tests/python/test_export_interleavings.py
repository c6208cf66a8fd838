"""Exports and trace lists against objects whose records change while
they run: at a chosen call (a read of the cube's state, a step of a reload
or a translation, a numpy call of the export) the turn goes to another
thread, which reloads or translates the object or runs the export, and
comes back when that is done. Every file an export writes reads back as
one version of the object, header and samples alike (or none is written
when the object itself is caught halfway), and a trace list made across a
translation is the translated cube's."""
import os

import numpy as np
import pytest

from segy_reader import require_segyio, segyio
from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza import cube as cube_mod
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.files import atomic
from korvo_plugins.vevoza.extfmt import javaseis, ost_seis, voxet
from korvo_plugins.vevoza.extfmt.cube_samples import read_samples, volume_shape
from korvo_plugins.vevoza.expt.write_file import read_vidx
from korvo_plugins.vevoza.extfmt.keyval import read_record

from cube_fixtures import IL_STEP, XL_STEP, cube_survey, make_cube, make_vidx, ramp
from store_support import load_as_host, save_as_host
from thread_support import on_another_thread

# The attributes a writer reads to know what it writes.
STATE = frozenset({"name", "dict_vidx", "dict_vxyz", "dict_parm", "prop", "current_property", "survey",
                   "traces_ln", "traces_xy"})
STORED = dict(il=(100, 2, 3), xl=(10, 1, 4), dp=(100, 4, 5))  # the version in the store
EDITED = dict(il=(110, 1, 4), xl=(20, 2, 5), dp=(200, 2, 6))  # the version in memory


def hand_over(pending):
    """Runs the action in the list `pending`, if any is left, on another
    thread while this one waits for it: the turn handed over and back."""
    if pending:
        on_another_thread(pending.pop())


class Turn:
    """Counts the reads of a cube's state and hands the turn over at read
    number `at` (from 1) for what `pending` holds."""

    def __init__(self):
        self.reads, self.at, self.pending = 0, 0, []

    def read(self):
        self.reads += 1
        if self.reads == self.at:
            hand_over(self.pending)


class HandingOver(Cube):
    """A cube whose reads of STATE go through the class's `turn`, if any."""
    turn = None

    def __getattribute__(self, attr):
        if attr in STATE and HandingOver.turn is not None:
            HandingOver.turn.read()
        return super().__getattribute__(attr)


def version(cube, export):
    """What the files of `export` must hold of a cube: its records and
    samples (SEG-Y gives back numbers of the volume index as floats)."""
    vidx = dict(cube.dict_vidx)
    if export == "segy":
        vidx = {k: v if k.endswith("AMNT") else float(v) for k, v in vidx.items()}
    return {"vidx": vidx, "vxyz": dict(cube.dict_vxyz), "parm": dict(cube.dict_parm),
            "samples": np.array(cube.prop["vel"]["array3d"], np.float32)}


def edited_cube():
    cube = make_cube(vidx=make_vidx(**EDITED), sections=False, cls=HandingOver)
    cube.prop["vel"]["array3d"] = ramp(cube.dict_vidx, offset=0.5)
    return cube


def read_voxet(fn):
    _, records, shape, paths = voxet.read_voxet_header(fn)
    path, dtype, digest = paths["vel"]
    return {"vidx": records["dict_vidx"], "vxyz": records["dict_vxyz"], "parm": records["dict_parm"],
            "samples": read_samples(path, shape, dtype, "the header", digest)}


def read_javaseis(fn):
    record = read_record(os.path.join(fn, javaseis.PROPERTIES))
    got = {key: {k[len(prefix):]: v for k, v in record.items() if k.startswith(prefix)}
           for key, prefix in (("vidx", "VIDX."), ("vxyz", "VXYZ."), ("parm", "PARM."))}
    got["samples"] = read_samples(os.path.join(fn, javaseis.TRACE_FILE), volume_shape(record),
                                  np.dtype("<f4"), "the dataset")
    return got


def read_ostrel(fn):
    parm = ost_seis.read_parm(fn + ".parms")
    shape = tuple(parm[k] for k in ("NUM_PANELS", "NUM_TRACES", "NUM_SAMPLES"))
    return {"parm": parm, "samples": ost_seis.read_seis(fn + ".seis", shape)}


def read_segy(fn):
    """The volume index the trace headers and sample axis give, and the samples."""
    require_segyio()
    with segyio.open(fn) as f:
        il, xl, dp = f.ilines, f.xlines, f.samples
        samples = segyio.tools.cube(f)
    axes = {"IL": il, "XL": xl, "DP": dp}
    vidx = {}
    for axis, values in axes.items():
        vidx.update({axis + "_FRST": float(values[0]), axis + "_LAST": float(values[-1]),
                     axis + "_NCRT": float(values[1] - values[0]), axis + "_AMNT": len(values)})
    return {"vidx": vidx, "samples": samples}


# name: (export to the path given, read back)
EXPORTS = {
    "voxet": (lambda cube, fn: cube.write_voxet(fn, ["vel"]), read_voxet),
    "javaseis": (lambda cube, fn: cube.write_javaseis(fn, "vel"), read_javaseis),
    "ostrel": (lambda cube, fn: cube.write_ost_parms(fn + ".bin", "vel"), read_ostrel),
    "segy": (lambda cube, fn: cube.write_segy(fn, "vel"), read_segy),
}


def matches(got, want):
    if not np.array_equal(got["samples"], want["samples"]):
        return False
    return all(got[key] == want[key] for key in got if key != "samples")


@pytest.fixture
def turn():
    HandingOver.turn = Turn()
    yield HandingOver.turn
    HandingOver.turn = None


def stored_and_edited(tmp_path, export):
    """The store and the two versions of the cube: as stored, as edited."""
    store = save_as_host(make_cube(vidx=make_vidx(**STORED), sections=False), tmp_path / "project.db")
    blank = Cube("cube")
    blank.set_survey(cube_survey())
    return store, version(load_as_host(blank, store, save=False), export), version(edited_cube(), export)


@pytest.mark.parametrize("export", EXPORTS)
@pytest.mark.slow
def test_export_during_a_reload_writes_one_version(tmp_path, monkeypatch, turn, export):
    write, read_back = EXPORTS[export]
    store, stored, edited = stored_and_edited(tmp_path, export)

    def export_edited(fn, pending=None, at=0):
        """Exports a fresh edited cube to `fn`; its reload goes to the list
        `pending` for a hand-over to run (at read `at` of the export's)."""
        cube = edited_cube()
        if pending is not None:
            pending.append(lambda: load_as_host(cube, store, save=False))
        turn.reads, turn.at = 0, at
        write(cube, fn)
        assert not pending, "the reload never ran"
        return read_back(fn)

    assert matches(export_edited(str(tmp_path / "plain")), edited)
    reads = turn.reads
    assert reads >= 2
    for at in range(1, reads + 1):   # at each read of the cube's state
        got = export_edited(str(tmp_path / "at{}".format(at)), turn.pending, at)
        assert matches(got, edited) or matches(got, stored), "reload at read {} of {}".format(at, reads)
    # and when the writer names its first file
    named, pending = atomic._temp_name, []
    monkeypatch.setattr(atomic, "_temp_name", lambda path: hand_over(pending) or named(path))
    assert matches(export_edited(str(tmp_path / "named"), pending), edited)


@pytest.mark.parametrize("call", ["load_from_sqlite_vxyz", "load_from_sqlite_cprop", "load_from_sqlite_props",
                                  "make_from_vxyz", "init_xyz_range"])
@pytest.mark.parametrize("export", EXPORTS)
@pytest.mark.slow
def test_export_halfway_through_a_reload_writes_one_version_or_nothing(tmp_path, export, call):
    """The reload hands the turn to the export before its step `call`: the
    cube holds records of both versions then, and the export must refuse."""
    write, read_back = EXPORTS[export]
    store, stored, edited = stored_and_edited(tmp_path, export)
    cube, fn, refused = edited_cube(), str(tmp_path / "out"), []
    cube.get_traces_xy()   # kept until the reload rebuilds the cube

    def export_now():
        try:
            write(cube, fn)
        except (KeyError, ValueError) as exc:
            refused.append(exc)

    pending, step = [export_now], getattr(cube, call)
    setattr(cube, call, lambda *args, **kwargs: hand_over(pending) or step(*args, **kwargs))
    load_as_host(cube, store, save=False)
    assert not pending
    if refused:
        assert not [name for name in os.listdir(tmp_path) if name.startswith("out")]
    else:
        got = read_back(fn)
        assert matches(got, edited) or matches(got, stored)


@pytest.mark.parametrize("call", ["get_vxyz_from_vidx", "make_cage_vertexes"])
@pytest.mark.parametrize("export", EXPORTS)
def test_export_during_a_translation_writes_one_version(tmp_path, monkeypatch, export, call):
    """The translation hands the turn to the export at `call`: before its
    records change, and after."""
    write, read_back = EXPORTS[export]
    cube, fn = edited_cube(), str(tmp_path / "moving")
    cube.get_traces_xy()
    before = version(cube, export)
    pending = [lambda: write(cube, fn)]
    real = getattr(cube_mod if call == "get_vxyz_from_vidx" else cube, call)
    monkeypatch.setattr(cube_mod if call == "get_vxyz_from_vidx" else cube, call,
                        lambda *args: hand_over(pending) or real(*args))
    cube.translate_xyz(2 * XL_STEP, 2 * IL_STEP, 8)
    assert not pending
    got = read_back(fn)
    assert matches(got, before) or matches(got, version(cube, export))


def test_point_table_during_a_reload_is_one_version(tmp_path, monkeypatch):
    """The table's columns are stacked through numpy: a reload given the
    turn at the first stacking must not reach the columns after it."""
    wells = Point("wells")
    wells.set_vertexes(np.zeros((3, 3)))
    for name, first in (("a", 1.0), ("b", 10.0), ("c", 100.0)):
        wells.add_property(name, array=first * np.arange(1.0, 4.0))
    store = save_as_host(wells, tmp_path / "project.db")
    stored = np.column_stack([wells.prop[name]["array1d"] for name in "abc"])
    for name in "abc":
        wells.prop[name]["array1d"] = wells.prop[name]["array1d"] + 0.5
    edited = stored + 0.5
    pending = [lambda: load_as_host(wells, store, save=False)]
    stack = np.column_stack
    monkeypatch.setattr(np, "column_stack", lambda *args, **kwargs: hand_over(pending) or stack(*args, **kwargs))
    wells.write_ascii(str(tmp_path / "wells.txt"), ["a", "b", "c"], ["%.2f"], "comma", "wells")
    assert not pending
    table = np.loadtxt(tmp_path / "wells.txt", delimiter=",")
    assert np.array_equal(table, edited) or np.array_equal(table, stored), table


class HandingVidx(dict):
    """A volume index that hands the turn over for what `pending` holds
    right after `key` is read."""

    def __init__(self, record, key, pending):
        super().__init__(record)
        self.key, self.pending = key, pending

    def __getitem__(self, key):
        value = super().__getitem__(key)
        if key == self.key:
            hand_over(self.pending)
        return value


def test_vidx_file_during_a_translation_is_one_version(tmp_path):
    cube = make_cube(sections=False)
    before = dict(cube.dict_vidx)
    cube.dict_vidx = HandingVidx(before, "IL_FRST", [lambda: cube.translate_xyz(2 * XL_STEP, 2 * IL_STEP)])
    cube.write_vidx(str(tmp_path / "c.vidx"))
    assert read_vidx(str(tmp_path / "c.vidx")) in (before, dict(cube.dict_vidx))


@pytest.mark.parametrize("made", ["line numbers", "map coordinates"])
def test_trace_list_made_across_a_translation_is_the_new_one(monkeypatch, made):
    cube = make_cube(sections=False)
    pending = [lambda: cube.translate_xyz(2 * XL_STEP, 2 * IL_STEP)]   # two lines up each way
    if made == "line numbers":   # the last number the list is made from is read, then the translation
        cube.dict_vidx = HandingVidx(cube.dict_vidx, "IL_NCRT", pending)
    else:                        # the conversion to map coordinates ends, then the translation
        cube.get_traces_ln()
        real = cube_mod.ln2xy
        monkeypatch.setattr(cube_mod, "ln2xy", lambda *args, **kwargs: (real(*args, **kwargs), hand_over(pending))[0])
    cube.get_traces_xy()
    assert not pending and cube.dict_vidx["XL_FRST"] == 12
    moved = make_cube(vidx=make_vidx(il=(102, 2, 11), xl=(12, 1, 21)), sections=False)
    np.testing.assert_array_equal(cube.get_traces_ln(), moved.get_traces_ln())
    np.testing.assert_allclose(cube.get_traces_xy(), moved.get_traces_xy())
