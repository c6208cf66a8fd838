"""Hand-over to the exchange-format writers, and real files read back."""
import os

import numpy as np
import pytest

from segy_reader import require_segyio, segyio
from korvo.utils.convert_grid import ln2xy
from korvo_plugins.vevoza.expt.write_file import read_sgmt, read_vidx
from korvo_plugins.vevoza.extfmt.ost_seis import read_parm, read_seis
from korvo_plugins.vevoza import cube as cube_mod
from korvo_plugins.files import atomic
from korvo_plugins.vevoza.extfmt import ost_seis

from cube_fixtures import make_cube, make_vidx, ramp, survey_geometry
from hostile_support import state

Cube = cube_mod.Cube


class Spy:
    def __init__(self):
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return "companion result"


NAMES = ["vel", "den"]


@pytest.mark.parametrize("method, args, companion, expected", [
    ("write_segy", ("f.sgy",), "write_segy", lambda c: ((c, "f.sgy"), {"prop_name": None, "stfhfn": None})),
    ("write_segy", ("f.sgy", "vel"), "write_segy", lambda c: ((c, "f.sgy"), {"prop_name": "vel", "stfhfn": None})),
    ("write_javaseis", ("d", None, ["/s"]), "write_javaseis",
     lambda c: ((c, "d"), {"prop_name": None, "secondaries": ["/s"]})),
    ("write_voxet", ("v.vo", NAMES), "write_voxet_files", lambda c: ((c, "v.vo"), {"prop_names": NAMES})),
    ("write_vidx", ("f.vidx",), "write_vidx", lambda c: (("f.vidx", c.dict_vidx), {})),
    ("write_sgmt", ("f.sgmt",), "write_sgmt", lambda c: (("f.sgmt", c.survey.geometry), {})),
])
def test_writers_hand_the_cube_and_arguments_over_unchanged(monkeypatch, method, args, companion, expected):
    spy = Spy()
    monkeypatch.setattr(cube_mod, companion, spy)
    cube = make_cube()
    assert getattr(cube, method)(*args) is None
    (got_args, got_kwargs), = spy.calls
    want_args, want_kwargs = expected(cube)
    assert got_kwargs == want_kwargs and len(got_args) == len(want_args)
    assert all(g is w or (isinstance(w, str) and g == w) for g, w in zip(got_args, want_args))
    if method == "write_voxet":
        assert got_kwargs["prop_names"] is NAMES


def test_sgmt_file_holds_the_survey_geometry_or_the_record_given(tmp_path, monkeypatch):
    cube = make_cube()
    cube.write_sgmt(str(tmp_path / "a.sgmt"))
    assert read_sgmt(str(tmp_path / "a.sgmt")) == survey_geometry()
    cube.dict_sgmt = dict(survey_geometry(), P1_ILNO=1)
    spy = Spy()
    monkeypatch.setattr(cube_mod, "write_sgmt", spy)
    cube.write_sgmt("b.sgmt")
    assert spy.calls[0][0][1] is cube.dict_sgmt
    bare = Cube()
    with pytest.raises(AttributeError, match="survey"):
        bare.write_sgmt("c.sgmt")


def test_vidx_file_holds_the_current_index(tmp_path):
    cube = make_cube()
    cube.translate_xyz(ay=50)
    cube.flip_depth()
    cube.write_vidx(str(tmp_path / "c.vidx"))
    assert read_vidx(str(tmp_path / "c.vidx")) == cube.dict_vidx
    assert cube.dict_vidx["IL_FRST"] == 102 and cube.dict_vidx["DP_FRST"] == -100
    with pytest.raises(AttributeError):
        Cube().write_vidx(str(tmp_path / "d.vidx"))


@pytest.mark.parametrize("fn, stem", [
    ("/data/cube1.bin", "/data/cube1"), ("/data/cube1", "/data/cube1"),
    ("/data/run.2/cube", "/data/run.2/cube"), ("out.tar.gz", "out.tar"), ("/d/.hidden", "/d/.hidden"),
])
def test_ostrel_file_names(monkeypatch, fn, stem):
    pair = Spy()
    monkeypatch.setattr(cube_mod, "write_ostrel", pair)
    cube = make_cube(props=("vel", "den"))
    cube.write_ost_parms(fn)
    assert pair.calls == [((stem + ".seis", cube.prop["vel"]["array3d"], cube.dict_parm), {"prop_name": "vel"})]
    assert ost_seis._parms_beside(stem + ".seis") == stem + ".parms"
    assert pair.calls[0][0][2] is not cube.dict_parm  # a copy, taken before anything is written
    assert pair.calls[0][0][1] is cube.prop["vel"]["array3d"]
    cube.write_ost_parms(fn, prop_name="den")
    assert pair.calls[1][0][1] is cube.prop["den"]["array3d"]


def test_ostrel_files_read_back_and_a_bad_name_leaves_no_file(tmp_path):
    cube = make_cube()
    cube.write_ost_parms(str(tmp_path / "c.bin"))
    assert read_parm(str(tmp_path / "c.parms")) == cube.dict_parm
    np.testing.assert_array_equal(read_seis(str(tmp_path / "c.seis"), cube.prop["vel"]["array3d"].shape),
                                  cube.prop["vel"]["array3d"])
    with pytest.raises(KeyError):
        cube.write_ost_parms(str(tmp_path / "other"), "nothing")
    cube.current_property = None
    with pytest.raises(KeyError):
        cube.write_ost_parms(str(tmp_path / "third"))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["c.parms", "c.seis"]


@pytest.mark.parametrize("spoil, error, message", [
    (lambda c: c.prop["vel"].update(array3d=c.prop["vel"]["array3d"][:, :, :-1]), ValueError,
     r"shape \(11, 21, 50\), the format-parameter record \(11, 21, 51\)"),
    (lambda c: c.dict_parm.pop("NUM_SAMPLES"), KeyError, "NUM_SAMPLES"),
])
@pytest.mark.slow
def test_ostrel_refuses_an_array_its_parameter_record_does_not_count(tmp_path, spoil, error, message):
    cube = make_cube()
    spoil(cube)
    with pytest.raises(error, match=message):
        cube.write_ost_parms(str(tmp_path / "c"))
    assert list(tmp_path.iterdir()) == []


def test_segy_export_reads_back_with_segyio(tmp_path):
    cube = make_cube(vidx=make_vidx(il=(100, 2, 4), xl=(10, 3, 5), dp=(100, 4, 7)), props=("vel", "den"))
    fn = str(tmp_path / "cube.sgy")
    cube.write_segy(fn, "den")
    values = cube.prop["den"]["array3d"]
    require_segyio()
    with segyio.open(fn, iline=segyio.TraceField.INLINE_3D, xline=segyio.TraceField.CROSSLINE_3D) as f:
        assert f.ilines.tolist() == [100, 102, 104, 106] and f.xlines.tolist() == [10, 13, 16, 19, 22]
        np.testing.assert_array_equal(segyio.tools.cube(f), values)
        assert f.samples.tolist() == [100 + 4 * k for k in range(7)]
        h = f.header[6]  # inline 102, crossline 13
        scalar = h[segyio.TraceField.SourceGroupScalar]
        factor = 1 / -scalar if scalar < 0 else scalar
        xy = ln2xy((102, 13), survey=cube.survey)
        assert (h[segyio.TraceField.INLINE_3D], h[segyio.TraceField.CROSSLINE_3D]) == (102, 13)
        assert h[segyio.TraceField.CDP_X] * factor == pytest.approx(xy[0])
        assert h[segyio.TraceField.CDP_Y] * factor == pytest.approx(xy[1])


def refused_target(tmp_path, kind):
    """A target an export must refuse, and its keywords."""
    if kind == "a folder":
        return str(tmp_path), {}
    if kind == "a FIFO":
        os.mkfifo(tmp_path / "pipe.sgy")
        return str(tmp_path / "pipe.sgy"), {}
    if kind == "a missing folder":
        return str(tmp_path / "missing" / "c.sgy"), {}
    if kind == "a name with NUL":
        return str(tmp_path / "c\0.sgy"), {}
    if kind == "a header file that is a number":
        return str(tmp_path / "c.sgy"), {"stfhfn": 5}
    return str(tmp_path / "c.sgy"), {"stfhfn": str(tmp_path / "no header.txt")}  # a header file missing


REFUSED_EXPORTS = {"a folder": IsADirectoryError, "a FIFO": FileExistsError, "a missing folder": FileNotFoundError,
                   "a name with NUL": ValueError, "a header file that is a number": TypeError,
                   "a header file missing": FileNotFoundError}


@pytest.mark.parametrize("kind", REFUSED_EXPORTS)
def test_a_refused_segy_export_changes_nothing_on_the_cube(tmp_path, kind):
    cube = make_cube()
    fn, keywords = refused_target(tmp_path, kind)
    before, files = state(cube), sorted(os.listdir(tmp_path))
    with pytest.raises(REFUSED_EXPORTS[kind]):
        cube.write_segy(fn, **keywords)
    assert state(cube) == before and sorted(os.listdir(tmp_path)) == files
    assert not hasattr(cube, "traces_ln") and not hasattr(cube, "traces_xy")


@pytest.mark.parametrize("il, xl, what", [
    ((2 ** 31 - 2, 1, 4), (10, 1, 3), "inline"), ((2 ** 40, 1, 2), (10, 1, 3), "inline"),
    ((100, 1, 2), (-2 ** 31 - 3, 1, 3), "crossline"),
])
def test_segy_refuses_line_numbers_beyond_32_bits_with_an_overflow_naming_the_cube(tmp_path, il, xl, what):
    cube = make_cube(vidx=make_vidx(il=il, xl=xl, dp=(100, 4, 4)), sections=False)
    with pytest.raises(OverflowError, match="Cube 'cube': SEG-Y cannot hold the {} numbers".format(what)):
        cube.write_segy(str(tmp_path / "c.sgy"))
    assert list(tmp_path.iterdir()) == []


def test_ostrel_files_keep_the_element_type(tmp_path):
    cube = make_cube()
    values = (np.arange(cube.prop["vel"]["array3d"].size, dtype=np.int32) * 7 + 2 ** 24 + 1).reshape(
        cube.prop["vel"]["array3d"].shape)
    cube.prop["vel"]["array3d"] = values
    cube.write_ost_parms(str(tmp_path / "c"))
    back = read_seis(str(tmp_path / "c.seis"), values.shape)
    assert back.dtype == np.int32 and np.array_equal(back, values)
    assert read_parm(str(tmp_path / "c.parms")) == cube.dict_parm
    with pytest.raises(KeyError, match=r"No property 'nothing' \(there are: vel\)"):
        cube.write_ost_parms(str(tmp_path / "other"), "nothing")


def test_an_ostrel_read_at_every_step_of_an_export_gets_one_export_or_is_refused(tmp_path, monkeypatch):
    # the first export's samples are int32, the second's float32 of the
    # same size: a parameter file of one beside the samples of the other
    # would read as the wrong type
    fn, first, second = str(tmp_path / "c"), make_cube(), make_cube()
    first.prop["vel"]["array3d"] = ramp(first.dict_vidx, np.int32)
    second.prop["vel"]["array3d"] = ramp(second.dict_vidx, offset=0.5)
    first.write_ost_parms(fn)
    shape, seen = first.prop["vel"]["array3d"].shape, []

    def read():
        try:
            seen.append(read_seis(fn + ".seis", shape))
        except ValueError as exc:
            seen.append(str(exc))
    made, replace = atomic._make_empty, os.replace
    monkeypatch.setattr(atomic, "_make_empty", lambda path: read() or made(path))
    monkeypatch.setattr(os, "replace", lambda *args: read() or replace(*args))
    second.write_ost_parms(fn)
    monkeypatch.undo()
    read()
    assert len(seen) >= 3
    for got in seen[:-1]:
        assert isinstance(got, str) and "changed while it was read" in got or \
            got.dtype == np.int32 and np.array_equal(got, first.prop["vel"]["array3d"]), got
    assert seen[-1].dtype == np.float32 and np.array_equal(seen[-1], second.prop["vel"]["array3d"])
