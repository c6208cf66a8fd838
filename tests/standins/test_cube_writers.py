"""Cube exchange files written and read back, new cubes from a volume index,
and failed writes that must leave no file behind."""
import os
import subprocess

import numpy as np
import pytest

from segy_reader import require_segyio, segyio, utf8_path
from display_fakes import trace_lines
from ravodov.funs import property_ops as ops
from korvo_plugins.vevoza.new import new as new_mod
from korvo_plugins.vevoza.extfmt import javaseis, ost_seis, segy, voxet
from korvo_plugins.vevoza.expt import write_file

VIDX = {"IL_FRST": 10, "IL_LAST": 14, "IL_NCRT": 2, "IL_AMNT": 3,
        "XL_FRST": 100, "XL_LAST": 103, "XL_NCRT": 1, "XL_AMNT": 4,
        "DP_FRST": 500.0, "DP_LAST": 516.0, "DP_NCRT": 4.0, "DP_AMNT": 5}
VXYZ = {"AXIS_ORX": 1000.0, "AXIS_ORY": 2000.0, "AXIS_ORZ": 500.0,
        "AXIS_XLX": 1075.0, "AXIS_XLY": 2000.0, "AXIS_XLZ": 500.0,
        "AXIS_ILX": 1000.0, "AXIS_ILY": 2100.0, "AXIS_ILZ": 500.0, "AXIS_DPZ": 516.0}
PARM = {"PNDX": 0.0, "PNDY": 50.0, "TRDX": 25.0, "TRDY": 0.0, "TRACE_START": 1000.0,
        "PANEL_START": 2000.0, "SAMPLE_START": 500.0, "SAMPLE_INC": 4.0,
        "DATA_VEL_TYPE": "amp", "DATA_PRECISION": "float", "DEPTH_OUTPUT": 1,
        "TRACE_UNIT": "m", "PANEL_UNIT": "m", "SAMPLE_UNIT": "foot", "DATA_UNIT": None}


class FakeCube:
    """Just what the writers, readers and builders use of a cube."""
    prop_array_key = "array3d"

    def __init__(self, name=None):
        self.name, self.prop, self.current_property = name, {}, None
        self.survey, self.section_number = None, {}

    def add_property(self, prop_name, **kwargs):
        ops.add_property(self, prop_name, **kwargs)

    def set_current_property(self, **kwargs):
        ops.set_current_property(self, **kwargs)

    def init_colormap(self):
        for name in self.prop:
            ops.make_colormap(self, name)

    def init_xyz_range(self):
        self.xyz_range = "made"

    def set_section_number(self, section_number=None):
        self.section_number = section_number or {"iline": "middle"}

    def make_from_vidx(self, dict_vidx, survey, array3d=None, **kwargs):
        self.dict_vidx, self.survey = dict_vidx, survey
        self.dict_parm, self.dict_vxyz = dict(PARM), dict(VXYZ)

    def get_traces_ln(self):
        return trace_lines(self.dict_vidx, np.int32)

    def get_traces_xy(self):
        ln = self.get_traces_ln().astype(float)
        return np.column_stack((1000.0 + 25.0 * (ln[:, 1] - 100) + 0.123,
                                2_000_000.0 + 50.0 * (ln[:, 0] - 10) / 2 + 0.456))


@pytest.fixture(autouse=True)
def fake_cube_class(monkeypatch):
    monkeypatch.setattr(new_mod, "_cube_class", lambda: FakeCube)


def samples(seed):
    values = np.random.default_rng(seed).normal(0, 1e3, (3, 4, 5)).astype(np.float32)
    values[0, 0, 0], values[1, 2, 3], values[2, 3, 4] = np.nan, -0.0, 3.4e38
    return values


@pytest.fixture
def cube():
    c = FakeCube("cube1")
    c.dict_vidx, c.dict_vxyz, c.dict_parm = dict(VIDX), dict(VXYZ), dict(PARM)
    c.add_property("amp", array=samples(1))
    c.add_property("vel", array=samples(2))
    c.current_property = "vel"
    return c


def same_bits(a, b):
    a, b = np.asarray(a, np.float32), np.asarray(b, np.float32)
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


def test_ostrel_files_round_trip(tmp_path, cube):
    parm = dict(PARM, ODD=0.1 + 0.2, BIG=2 ** 40, NEG=-3, DIGITS="32", PAIR=(1, 2.5),
                INF=float("-inf"), TEXT="a = b # c", F32=np.float32(0.5))
    ost_seis.write_parm(str(tmp_path / "c.parms"), parm)
    ost_seis.write_seis(str(tmp_path / "c.seis"), cube.prop["amp"]["array3d"])
    back = ost_seis.read_parm(str(tmp_path / "c.parms"))
    assert back == parm and list(back) == list(parm)
    assert type(back["BIG"]) is int and back["DATA_UNIT"] is None and back["DIGITS"] == "32"
    with pytest.raises(ValueError, match="literal"):
        ost_seis.write_parm(str(tmp_path / "bad.parms"), {"A": np.zeros(2)})
    assert not (tmp_path / "bad.parms").exists()
    raw = (tmp_path / "c.seis").read_bytes()
    assert raw[:20] == cube.prop["amp"]["array3d"][0, 0].astype("<f4").tobytes()  # a trace first
    assert same_bits(ost_seis.read_seis(str(tmp_path / "c.seis"), (3, 4, 5)),
                     cube.prop["amp"]["array3d"])
    with pytest.raises(ValueError, match="bytes"):
        ost_seis.read_seis(str(tmp_path / "c.seis"), (3, 4, 6))


# How the samples and their parameter file were written.
SAMPLE_WRITES = {
    "samples alone": lambda seis, parms, values: ost_seis.write_seis(seis, values),
    "one export": lambda seis, parms, values: ost_seis.write_ostrel(seis, values, dict(PARM)),
}


@pytest.mark.parametrize("written", SAMPLE_WRITES)
def test_a_parameter_record_edited_and_written_again_keeps_the_sample_type(tmp_path, written):
    seis, parms = str(tmp_path / "c.seis"), str(tmp_path / "c.parms")
    values = (np.arange(60, dtype=np.int32) * 7 + 2 ** 24 + 1).reshape(3, 4, 5)
    SAMPLE_WRITES[written](seis, parms, values)
    parm = dict(ost_seis.read_parm(parms), EDITED=1)
    ost_seis.write_parm(parms, parm)
    assert ost_seis.read_parm(parms) == parm
    back = ost_seis.read_seis(seis, values.shape)
    assert back.dtype == np.int32 and np.array_equal(back, values)
    (tmp_path / "c.parms").write_bytes(b"\xff no record")  # nothing to keep: written all the same
    ost_seis.write_parm(parms, parm)
    assert ost_seis.read_parm(parms) == parm


def test_vidx_and_sgmt_files_round_trip(tmp_path):
    sgmt = {"P1_CRSX": 1.5, "P1_CRSY": 2.5, "P1_ILNO": 1, "P1_XLNO": 1, "P2_CRSX": 10.0,
            "P2_CRSY": 2.5, "P2_XLNO": 100, "P3_CRSX": 1.5, "P3_CRSY": 50.25, "P3_ILNO": 200}
    write_file.write_vidx(str(tmp_path / "c.vidx"), dict(reversed(list(VIDX.items()))))
    assert list(write_file.read_vidx(str(tmp_path / "c.vidx")).items()) == list(VIDX.items())
    survey = type("Survey", (), {"geometry": sgmt})()
    write_file.write_sgmt(str(tmp_path / "s.sgmt"), survey)
    assert write_file.read_sgmt(str(tmp_path / "s.sgmt")) == sgmt
    with pytest.raises(KeyError, match="P3_ILNO"):
        write_file.write_sgmt(str(tmp_path / "bad.sgmt"), {"P1_CRSX": 1.0})
    with pytest.raises(TypeError):
        write_file.write_sgmt(str(tmp_path / "bad.sgmt"), None)
    assert not (tmp_path / "bad.sgmt").exists()


@pytest.mark.parametrize("names, expected", [
    (None, ["amp", "vel"]), ("vel, ", ["vel"]), ("", ["amp", "vel"]), (["amp"], ["amp"]),
])
def test_voxet_round_trip(tmp_path, cube, names, expected):
    fn = str(tmp_path / "out.vo")
    voxet.write_voxet_files(cube, fn, prop_names=["amp", "vel"])
    survey = object()
    back = voxet.load_cube(fn, names, survey, "again")
    assert back.name == "again" and back.survey is survey
    assert list(back.prop) == expected and back.current_property == expected[0]
    for name in expected:
        assert same_bits(back.prop[name]["array3d"], cube.prop[name]["array3d"])
        assert "colormap" in back.prop[name]
    assert (back.dict_vidx, back.dict_vxyz, back.dict_parm) == (VIDX, VXYZ, PARM)
    assert back.xyz_range == "made" and back.section_number


def test_segy_samples_and_headers_read_back_with_segyio(tmp_path, cube):
    fn = str(tmp_path / "out.sgy")
    segy.write_segy(cube, fn, prop_name="amp")
    require_segyio()
    with segyio.open(fn, iline=189, xline=193) as f:
        assert list(f.ilines) == [10, 12, 14] and list(f.xlines) == [100, 101, 102, 103]
        np.testing.assert_allclose(f.samples, [500, 504, 508, 512, 516])
        assert f.bin[segyio.BinField.Format] == 5 and f.bin[segyio.BinField.Interval] == 4000
        for k, il in enumerate(f.ilines):
            assert same_bits(f.iline[il], cube.prop["amp"]["array3d"][k])
        xy = cube.get_traces_xy()
        for k, header in enumerate(f.header):
            scalar = header[segyio.TraceField.SourceGroupScalar]
            factor = -1.0 / scalar if scalar < 0 else float(scalar)
            assert (header[segyio.TraceField.INLINE_3D],
                    header[segyio.TraceField.CROSSLINE_3D]) == tuple(cube.get_traces_ln()[k])
            assert header[segyio.TraceField.CDP_X] * factor == pytest.approx(xy[k, 0], abs=0.01)
            assert header[segyio.TraceField.CDP_Y] * factor == pytest.approx(xy[k, 1], abs=0.01)
        assert "KORVO CUBE cube1 PROPERTY amp" in f.text[0].decode("ascii", "replace")


def test_segy_current_property_and_text_header_file(tmp_path, cube):
    text = tmp_path / "header.txt"
    text.write_text("C01 MY SURVEY\nC02 SECOND LINE\n")
    segy.write_segy(cube, str(tmp_path / "out.sgy"), stfhfn=str(text))
    require_segyio()
    with segyio.open(str(tmp_path / "out.sgy"), ignore_geometry=True) as f:
        assert same_bits(f.trace[5], cube.prop["vel"]["array3d"][1, 1])
        head = f.text[0].decode("ascii", "replace")
        assert head.startswith("C01 MY SURVEY".ljust(80) + "C02 SECOND LINE")


def card_lines(count, text="LINE"):
    """Cards "C k LINE k" (with no ``text``: "C k" alone)."""
    return ["C{:>2} {} {}".format(k, text, k) if text else "C{:>2}".format(k) for k in range(1, count + 1)]


DUMPED = "".join(line.ljust(80) for line in card_lines(40)).encode()


@pytest.mark.parametrize("content, cards", [
    # a Latin-1 byte in the first card, as old headers have: one character
    pytest.param(b"C 1 CLIENT M\xdcLLER\n" + "\n".join(card_lines(40)[1:]).encode(),
                 ["C 1 CLIENT M?LLER"] + card_lines(40)[1:], id="Latin-1"),
    # each byte outside printable ASCII one character
    pytest.param("C 1 CLIENT M\u00dcLLER \u00a9 2001\nC 2 \u2013 DEPTH\n".encode("utf-8"),
                 ["C 1 CLIENT M??LLER ?? 2001", "C 2 ??? DEPTH"], id="UTF-8"),
    # control characters break no card, not even those str.splitlines breaks at; a tab is a blank
    pytest.param(b"C 1 A\tB\x0cC\x1cD\x85E\x00\nC 2 LINE 2", ["C 1 A B?C?D?E?", "C 2 LINE 2"], id="controls"),
    pytest.param(("\r\n".join(card_lines(3)) + "\r\n").encode(), card_lines(3), id="CRLF"),
    pytest.param("\r".join(card_lines(3)).encode(), card_lines(3), id="CR"),
    pytest.param(b"C 1 FIRST\n\n\nC 4 FOURTH\n", ["C 1 FIRST", "C 2", "C 3", "C 4 FOURTH"], id="blank lines"),
    pytest.param("\n".join(line + " " + "X" * 90 for line in card_lines(5)).encode(),
                 [(line + " " + "X" * 90)[:80] for line in card_lines(5)], id="long lines"),
    pytest.param("\n".join(card_lines(45)).encode(), card_lines(40), id="45 lines"),
    # a dumped header: 3200 bytes without line breaks, or with one at its end
    pytest.param(DUMPED, card_lines(40), id="dumped"),
    pytest.param(DUMPED + b"\n", card_lines(40), id="dumped, line end"),
    pytest.param(b"", [], id="empty"),
    pytest.param(b"C 1 ONLY ONE\n", ["C 1 ONLY ONE"], id="short"),
    # a header dumped from a SEG-Y file: EBCDIC, no line breaks
    pytest.param("".join(line.ljust(80) for line in card_lines(39) + ["C40 \u00a2 END"]).encode("cp037"),
                 card_lines(39) + ["C40 ? END"], id="EBCDIC dump"),
    pytest.param(b"\xef\xbb\xbfC 1 FIRST\r\nC 2 SECOND\r\n", ["C 1 FIRST", "C 2 SECOND"], id="byte-order mark"),
    # a line that does not start with its card's "C k" gets it in front, then is cut
    pytest.param(b"CLIENT X\nC 3 MISPLACED\n" + b"Y" * 90, ["C 1 CLIENT X", "C 2 C 3 MISPLACED", "C 3 " + "Y" * 76],
                 id="lines without their C k"),
    pytest.param(b"C1 ONE\nC02 TWO\nC  3 THREE\nC4", ["C1 ONE", "C02 TWO", "C  3 THREE", "C4"], id="forms of C k"),
])
def test_segy_text_header_is_40_cards_of_80_bytes(tmp_path, cube, content, cards):
    text = tmp_path / "header.txt"
    text.write_bytes(content)
    segy.write_segy(cube, str(tmp_path / "out.sgy"), stfhfn=str(text))
    require_segyio()
    with segyio.open(str(tmp_path / "out.sgy"), iline=189, xline=193) as f:
        head = f.text[0]
        assert same_bits(segyio.tools.cube(f), cube.prop["vel"]["array3d"])
    assert head == "".join(card.ljust(80) for card in cards + card_lines(40, "")[len(cards):]).encode("ascii")


@pytest.mark.parametrize("name", ["V\u00e9locit\u00e9 \u00b0C", "A" * 100, "two\nlines"])
def test_segy_text_header_of_the_cube_keeps_its_cards(tmp_path, cube, name):
    cube.name = name
    segy.write_segy(cube, str(tmp_path / "out.sgy"))
    require_segyio()
    with segyio.open(str(tmp_path / "out.sgy"), iline=189, xline=193) as f:
        head = f.text[0]
    cards = [head[k:k + 80].decode("ascii") for k in range(0, 3200, 80)]
    assert len(head) == 3200 and all(card.isprintable() for card in cards)
    assert [card[:3] for card in cards] == ["C{:>2}".format(k) for k in range(1, 41)]
    assert cards[2].startswith("C 3 INLINES 10 TO 14 STEP 2 COUNT 3")


def test_segy_text_header_names_the_lines_its_traces_hold(tmp_path, cube):
    cube.dict_vidx.update(IL_LAST=99, XL_LAST=0)        # counts and steps say otherwise
    segy.write_segy(cube, str(tmp_path / "out.sgy"))
    require_segyio()
    with segyio.open(str(tmp_path / "out.sgy"), iline=189, xline=193) as f:
        head, ilines, xlines = f.text[0].decode("ascii"), list(f.ilines), list(f.xlines)
    assert (ilines, xlines) == ([10, 12, 14], [100, 101, 102, 103])
    assert head[160:240].startswith("C 3 INLINES 10 TO 14 STEP 2 COUNT 3")
    assert head[240:320].startswith("C 4 CROSSLINES 100 TO 103 STEP 1 COUNT 4")


@pytest.mark.parametrize("secondary", [False, True])
def test_javaseis_round_trip_and_overwrite(tmp_path, cube, secondary):
    fn = str(tmp_path / "data.js")
    store = [str(tmp_path / "disk2")] if secondary else None
    if store:
        os.mkdir(store[0])
    javaseis.write_javaseis(cube, fn, prop_name="amp", secondaries=store)
    javaseis.write_javaseis(cube, fn, secondaries=store)  # the current property replaces it
    back = javaseis.load_cube(fn, None, "js")
    assert back.name == "js" and list(back.prop) == ["vel"] and back.current_property == "vel"
    assert same_bits(back.prop["vel"]["array3d"], cube.prop["vel"]["array3d"])
    assert (back.dict_vidx, back.dict_vxyz, back.dict_parm) == (VIDX, VXYZ, PARM)
    assert os.path.exists(os.path.join(fn, javaseis.TRACE_FILE)) is not secondary


def poisoned(cube):
    bad = cube.prop["vel"]["array3d"].astype(object)
    bad[2, 3, 4] = "not a number"  # fails on the last inline, after data were written
    cube.prop["vel"]["array3d"] = bad
    return cube


def changed(cube, **attrs):
    for key, value in attrs.items():
        setattr(cube, key, value)
    return cube


def with_property(cube, name):
    cube.prop[name] = dict(cube.prop["amp"])
    return cube


@pytest.mark.parametrize("write, error", [
    (lambda c, d: voxet.write_voxet_files(c, d + "/v.vo", ["amp", "nope"]), KeyError),
    # names a header line cannot give back: readers split lines as str.splitlines
    # does and strip them
    (lambda c, d: voxet.write_voxet_files(changed(c, name="a\nKORVO_VIDX IL_AMNT = 9"), d + "/v.vo"),
     ValueError),
    (lambda c, d: voxet.write_voxet_files(changed(c, name=" cube "), d + "/v.vo"), ValueError),
    (lambda c, d: voxet.write_voxet_files(with_property(c, "a\x0cb"), d + "/v.vo"), ValueError),
    (lambda c, d: voxet.write_voxet_files(c, d + "/ v.vo"), ValueError),
    (lambda c, d: voxet.write_voxet_files(c, d + "/v\u2028w.vo"), ValueError),
    (lambda c, d: ost_seis.write_parm(d + "/o.parms", {"a\rb": 1}), ValueError),
    (lambda c, d: write_file.write_vidx(d + "/c.vidx", dict(VIDX, **{"a\x1cb": 1})), ValueError),
    (lambda c, d: javaseis.write_javaseis(changed(c, dict_parm={"a\x85b": 1}), d + "/j.js"), ValueError),
    (lambda c, d: voxet.write_voxet_files(poisoned(c), d + "/v.vo"), ValueError),
    (lambda c, d: segy.write_segy(c, d + "/s.sgy", stfhfn=d + "/missing.txt"), FileNotFoundError),
    (lambda c, d: segy.write_segy(c, d + "/s.sgy", prop_name="nope"), KeyError),
    (lambda c, d: segy.write_segy(poisoned(c), d + "/s.sgy"), ValueError),
    (lambda c, d: javaseis.write_javaseis(poisoned(c), d + "/j.js"), ValueError),
    (lambda c, d: ost_seis.write_seis(d + "/o.seis", poisoned(c).prop["vel"]["array3d"]),
     ValueError),
])
def test_failed_writes_leave_no_files(tmp_path, cube, write, error):
    with pytest.raises(error):
        write(cube, str(tmp_path))
    assert os.listdir(tmp_path) == []


def test_failed_write_keeps_the_older_file(tmp_path, cube):
    fn = str(tmp_path / "o.seis")
    ost_seis.write_seis(fn, cube.prop["amp"]["array3d"])
    before = (tmp_path / "o.seis").read_bytes()
    with pytest.raises(ValueError):
        ost_seis.write_seis(fn, poisoned(cube).prop["vel"]["array3d"])
    assert (tmp_path / "o.seis").read_bytes() == before and os.listdir(tmp_path) == ["o.seis"]


@pytest.mark.slow
def test_writers_refuse_arrays_that_do_not_fit_the_volume_index(tmp_path, cube):
    cube.prop["vel"]["array3d"] = np.zeros((3, 4, 6), np.float32)
    for write in (lambda: segy.write_segy(cube, str(tmp_path / "s.sgy")),
                  lambda: voxet.write_voxet_files(cube, str(tmp_path / "v.vo"), ["vel"]),
                  lambda: javaseis.write_javaseis(cube, str(tmp_path / "j"))):
        with pytest.raises(ValueError, match="shape"):
            write()
    cube.current_property = None
    with pytest.raises(ValueError, match="no current property"):
        segy.write_segy(cube, str(tmp_path / "s.sgy"))
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("method, check", [
    ("zeros", lambda a: np.all(a == 0)),
    (None, lambda a: np.all(a == 0)),
    ("random", lambda a: np.all((a >= 0) & (a < 1)) and np.unique(a).size > 1),
    ("depth", lambda a: np.all(a[1, 2] == [500, 504, 508, 512, 516])),
    ("Inline", lambda a: np.all(a[:, 3, 4] == [10, 12, 14])),
    ("crossline", lambda a: np.all(a[2, :, 0] == [100, 101, 102, 103])),
])
def test_new_cube_from_vidx(method, check):
    survey = object()
    vidx = dict(VIDX)
    c = new_mod.new_cube_from_vidx(vidx, survey, "new", "prop", method)
    assert c.name == "new" and c.survey is survey and c.dict_vidx is vidx
    array3d = c.prop["prop"]["array3d"]
    assert array3d.shape == (3, 4, 5) and array3d.dtype == np.float32 and check(array3d)
    assert c.current_property == "prop" and "colorLut" in c.prop["prop"]


@pytest.mark.parametrize("vidx, method", [
    (dict(VIDX), "gaussian"), (dict(VIDX, IL_AMNT=0), "zeros"), (dict(VIDX, XL_AMNT=2.5), "zeros"),
])
def test_new_cube_from_vidx_refusals(vidx, method):
    with pytest.raises(ValueError):
        new_mod.new_cube_from_vidx(vidx, None, "new", "prop", method)


@pytest.mark.parametrize("step", [0.5, 4, 25, 0.125, 32.767])
@pytest.mark.parametrize("first", [500, 0, -20, 32767])
def test_segy_depth_axis_reads_back_with_segyio(tmp_path, cube, step, first):
    cube.dict_vidx.update(DP_FRST=first, DP_NCRT=step, DP_LAST=first + 4 * step)
    fn = str(tmp_path / "out.sgy")
    segy.write_segy(cube, fn)
    with open(fn, "rb") as f:
        f.seek(3200)
        binary = f.read(400)
    # revision 1.0 in two bytes (readers differ on how many they take), IEEE floats
    assert binary[300:302] == b"\x01\x00" and binary[24:26] == b"\x00\x05"
    require_segyio()
    with segyio.open(fn, iline=189, xline=193) as f:
        assert list(f.samples) == [first + k * step for k in range(5)]
        assert f.bin[segyio.BinField.Format] == 5


LINES_TAKEN = "its trace headers take whole numbers from -2147483648 to 2147483647"


@pytest.mark.parametrize("change, error, message", [
    ({"DP_NCRT": 50}, ValueError, "a depth step"), ({"DP_NCRT": 100}, ValueError, "a depth step"),
    ({"DP_NCRT": 0.0004}, ValueError, "a depth step"), ({"DP_NCRT": 4.0001}, ValueError, "a depth step"),
    ({"DP_NCRT": -4}, ValueError, "a depth step"), ({"DP_FRST": 40000}, ValueError, "a first depth"),
    ({"DP_FRST": 500.5}, ValueError, "a first depth"), ({"DP_FRST": -32769}, ValueError, "a first depth"),
    # line numbers the trace headers would hold otherwise than the textual header
    ({"IL_FRST": 1.7, "IL_NCRT": 1, "IL_LAST": 3.7}, ValueError,
     r"the inline numbers 1.7 to 3.7 of the volume index \(IL_FRST 1.7, IL_NCRT 1, 3 lines\): " + LINES_TAKEN),
    ({"XL_NCRT": 0.5, "XL_LAST": 101.5}, ValueError,
     r"the crossline numbers 100.0 to 101.5 of the volume index \(XL_FRST 100, XL_NCRT 0.5, 4 lines\)"),
    ({"IL_FRST": 2 ** 31 - 2, "IL_LAST": 2 ** 31 + 2}, OverflowError,
     r"the inline numbers 2147483646.0 to 2147483650.0 of the volume index \(IL_FRST 2147483646, "),
    ({"XL_FRST": -2 ** 31 - 3, "XL_LAST": -2 ** 31}, OverflowError, "the crossline numbers -2147483651.0 to"),
    ({"IL_NCRT": float("nan")}, ValueError, "the inline numbers nan to nan"),
])
def test_segy_refuses_lines_and_depths_it_cannot_hold(tmp_path, cube, change, error, message):
    cube.dict_vidx.update(change)
    with pytest.raises(error, match="SEG-Y cannot hold " + message):
        segy.write_segy(cube, str(tmp_path / "out.sgy"))
    assert os.listdir(tmp_path) == []


@pytest.mark.slow
def test_segy_export_never_changes_the_cube(tmp_path):
    # the writer turns each trace's bytes to big-endian while it writes it; a
    # thread reading the cube meanwhile must never see a swapped sample.
    script = """
import sys, threading
sys.path[:0] = sys.argv[1:4]
import numpy as np
from korvo_plugins.vevoza.extfmt import segy
class Cube:
    name, current_property, dict_vidx = "c", "v", {"IL_FRST": 1, "IL_NCRT": 1, "IL_AMNT": 60,
        "XL_FRST": 1, "XL_NCRT": 1, "XL_AMNT": 60, "DP_FRST": 0, "DP_NCRT": 4, "DP_AMNT": 400,
        "IL_LAST": 60, "XL_LAST": 60, "DP_LAST": 1596}
    prop = {"v": {"array3d": np.ones((60, 60, 400), np.float32)}}
    def get_traces_ln(self):
        return np.stack(np.meshgrid(np.arange(1, 61), np.arange(1, 61), indexing="ij"), -1).reshape(-1, 2)
    def get_traces_xy(self):
        return self.get_traces_ln() * 10.0
cube, done, seen = Cube(), threading.Event(), []
def read():
    while not done.is_set():
        seen.append(np.count_nonzero(cube.prop["v"]["array3d"] != 1.0))
reader = threading.Thread(target=read)
reader.start()
try:
    for k in range(3):
        segy.write_segy(cube, sys.argv[4] + "/out%d.sgy" % k)
finally:
    done.set()
    reader.join()
print(len(seen), max(seen))
sys.exit(1 if max(seen) else 0)
"""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    run = subprocess.run(["/usr/bin/python3", "-c", script, root, root + "/korvo_plugins", root + "/host", str(tmp_path)],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stdout + run.stderr


def extreme_values(dtype, shape=(3, 4, 5)):
    """Samples of ``dtype`` reaching its limits and the values a float32
    cannot hold (above 2**24, beyond float32's range and precision); for
    bool, both values at random."""
    dtype = np.dtype(dtype)
    if dtype.kind == "b":
        return np.random.default_rng(4).random(shape) < 0.5
    if dtype.kind == "f":
        info = np.finfo(dtype)
        special = [np.nan, -0.0, np.inf, -np.inf, info.max, info.min, info.tiny, info.smallest_subnormal, 1 / 3]
    else:
        info = np.iinfo(dtype)
        special = [info.min, info.max, info.min + 1, info.max - 1, 0, 1, 2 ** 24 + 1, -(2 ** 24) - 1]
        special = [v for v in special if info.min <= v <= info.max]
    values = np.random.default_rng(3).integers(0, 100, shape).astype(dtype)
    values.flat[:len(special)] = np.array(special, dtype=dtype)
    return values


def same_samples(back, values):
    """Same dtype (in the machine's byte order) and the same bits."""
    native = values.dtype.newbyteorder("=")
    raw = np.dtype("u{}".format(native.itemsize))
    return (back.dtype == native and back.shape == values.shape
            and np.array_equal(back.view(raw), values.astype(native).view(raw)))


# The cube readers of the files written as v.vo and j.js in a folder, by
# the file that records the samples' element type.
READERS = {"v.vo": lambda folder: voxet.load_cube(str(folder / "v.vo"), None, None, "v"),
           "j.js/" + javaseis.PROPERTIES: lambda folder: javaseis.load_cube(str(folder / "j.js"), None, "j")}


@pytest.mark.parametrize("dtype", ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64",
                                   "float16", "float32", "float64", ">i4", ">f8", "bool"])
def test_voxet_and_javaseis_keep_the_element_type(tmp_path, cube, dtype):
    values = extreme_values(dtype)
    cube.prop["vel"]["array3d"] = values
    voxet.write_voxet_files(cube, str(tmp_path / "v.vo"), ["vel", "amp"])
    javaseis.write_javaseis(cube, str(tmp_path / "j.js"), prop_name="vel")
    for read in READERS.values():
        assert same_samples(read(tmp_path).prop["vel"]["array3d"], values)
    assert same_samples(voxet.load_cube(str(tmp_path / "v.vo"), "amp", None, "v").prop["amp"]["array3d"],
                        cube.prop["amp"]["array3d"])


@pytest.mark.parametrize("write", [
    lambda c, d: voxet.write_voxet_files(c, d + "/v.vo", ["amp", "vel"]),
    lambda c, d: javaseis.write_javaseis(c, d + "/j.js"),
])
def test_element_types_no_file_holds_exactly_are_refused_before_any_file(tmp_path, cube, write):
    cube.prop["vel"]["array3d"] = cube.prop["vel"]["array3d"].astype(np.longdouble)
    with pytest.raises(ValueError, match="Property 'vel' holds values of dtype " + str(np.dtype(np.longdouble))):
        write(cube, str(tmp_path))
    assert os.listdir(tmp_path) == []


def replace_lines(path, word, *lines):
    """Each line of the text file `path` that starts with `word` replaced
    by `lines` (removed when none are given)."""
    path.write_text("".join("".join(new + "\n" for new in lines) if line.startswith(word) else line
                            for line in path.read_text().splitlines(True)))


@pytest.mark.parametrize("text, element", [
    ("v.vo", "PROP_ESIZE 1 3"), ("v.vo", "PROP_ETYPE 1 ASCII"), ("v.vo", "PROP_ESIZE 1 16"),
    ("j.js/" + javaseis.PROPERTIES, "SAMPLE_FORMAT = 'float128 little-endian'"),
])
def test_readers_refuse_element_types_no_cube_holds(tmp_path, cube, text, element):
    voxet.write_voxet_files(cube, str(tmp_path / "v.vo"), ["vel"])
    javaseis.write_javaseis(cube, str(tmp_path / "j.js"))
    replace_lines(tmp_path / text, element.split()[0], element)
    with pytest.raises(ValueError, match="unknown"):
        READERS[text](tmp_path)


@pytest.mark.parametrize("recorded", [True, False])
def test_files_of_earlier_builds_still_read(tmp_path, cube, recorded):
    # Earlier builds wrote every property that was not float64 as float32,
    # an int16 one too, and before that recorded no precision at all.
    values = extreme_values("int16")
    cube.prop["vel"]["array3d"] = values.astype(np.float32)
    javaseis.write_javaseis(cube, str(tmp_path / "j.js"))
    voxet.write_voxet_files(cube, str(tmp_path / "v.vo"), ["vel"])
    props, header = tmp_path / "j.js" / javaseis.PROPERTIES, tmp_path / "v.vo"
    assert "SAMPLE_FORMAT = 'float32 little-endian'" in props.read_text().splitlines()
    assert [line for line in header.read_text().splitlines() if line.startswith("PROP_E")] == [
        "PROP_ESIZE 1 4", "PROP_ETYPE 1 IEEE"]
    replace_lines(props, "TRACE_XXH3")  # no build before recorded digests
    replace_lines(header, "KORVO_PROP_XXH3")
    if not recorded:
        replace_lines(props, "SAMPLE_FORMAT")
        replace_lines(header, "PROP_E")
    for read in READERS.values():
        assert same_samples(read(tmp_path).prop["vel"]["array3d"], values.astype(np.float32))


def javaseis_target(tmp_path, kind):
    """A path where a dataset is asked to go, holding ``kind``."""
    fn = tmp_path / "data.js"
    if kind == "file":
        fn.write_text("notes")
    elif kind == "foreign folder":
        fn.mkdir()
        (fn / "notes.txt").write_text("notes")
    elif kind == "empty folder":
        fn.mkdir()
    elif kind == "dataset with a foreign file":
        fn.mkdir()
        (fn / javaseis.PROPERTIES).write_text("FORMAT = {!r}\n".format(javaseis.FORMAT))
        (fn / "notes.txt").write_text("notes")
    elif kind == "foreign properties file":
        fn.mkdir()
        (fn / javaseis.PROPERTIES).write_text("FORMAT = 'something else'\n")
    elif kind == "link to a foreign folder":
        (tmp_path / "home").mkdir()
        (tmp_path / "home" / "notes.txt").write_text("notes")
        fn.symlink_to(tmp_path / "home")
    return str(fn)


@pytest.mark.parametrize("kind, error", [
    ("file", FileExistsError), ("foreign folder", IsADirectoryError), ("empty folder", IsADirectoryError),
    ("dataset with a foreign file", IsADirectoryError), ("foreign properties file", IsADirectoryError),
    ("link to a foreign folder", IsADirectoryError),
])
def test_javaseis_refuses_to_replace_what_it_did_not_write(tmp_path, cube, kind, error):
    fn = javaseis_target(tmp_path, kind)
    before = sorted((p, p.read_bytes() if p.is_file() else None) for p in tmp_path.rglob("*"))
    with pytest.raises(error, match="data.js"):
        javaseis.write_javaseis(cube, fn)
    assert sorted((p, p.read_bytes() if p.is_file() else None) for p in tmp_path.rglob("*")) == before


@pytest.mark.parametrize("kind, error", [
    ("foreign file", FileExistsError), ("folder", IsADirectoryError), ("another dataset's", FileExistsError),
])
def test_javaseis_secondary_storage_replaces_only_its_own_trace_file(tmp_path, cube, kind, error):
    disk = tmp_path / "disk2"
    disk.mkdir()
    traces = disk / "data.js.traces"
    if kind == "foreign file":
        traces.write_text("notes")
    elif kind == "folder":
        traces.mkdir()
    else:
        (tmp_path / "elsewhere").mkdir()
        javaseis.write_javaseis(cube, str(tmp_path / "elsewhere" / "data.js"), secondaries=[str(disk)])
    before = sorted((p, p.read_bytes() if p.is_file() else None) for p in tmp_path.rglob("*"))
    with pytest.raises(error, match="data.js.traces"):
        javaseis.write_javaseis(cube, str(tmp_path / "data.js"), secondaries=[str(disk)])
    assert sorted((p, p.read_bytes() if p.is_file() else None) for p in tmp_path.rglob("*")) == before


@pytest.mark.parametrize("swap", ["one step", "two renames"])
def test_javaseis_secondary_storage_keeps_its_old_traces_when_the_dataset_swap_fails(
        tmp_path, cube, monkeypatch, swap):
    # the trace file in secondary storage is replaced before the dataset
    # folder; a swap that fails after it must not leave the old dataset
    # pointing at the new samples (the folders swap in one step where the
    # system can, else by two renames)
    disk = tmp_path / "disk2"
    disk.mkdir()
    fn = str(tmp_path / "data.js")
    javaseis.write_javaseis(cube, fn, prop_name="amp", secondaries=[str(disk)])
    before = sorted((p, p.read_bytes() if p.is_file() else None) for p in tmp_path.rglob("*"))
    from korvo_plugins.files import atomic
    real_rename = os.rename
    renames = []

    def failing_rename(src, dst):   # the new folder's move into place fails
        renames.append(dst)
        if dst == fn and renames.count(fn) == 1:
            raise OSError("the swap fails")
        real_rename(src, dst)
    def failing_exchange(a, b):
        if swap == "two renames":
            return False
        raise OSError("the swap fails")
    monkeypatch.setattr(atomic.os, "rename", failing_rename)
    monkeypatch.setattr(atomic, "_exchange", failing_exchange)
    with pytest.raises(OSError, match="the swap fails"):
        javaseis.write_javaseis(cube, fn, prop_name="vel", secondaries=[str(disk)])
    monkeypatch.undo()
    assert sorted((p, p.read_bytes() if p.is_file() else None) for p in tmp_path.rglob("*")) == before
    back = javaseis.load_cube(fn, None, "js")
    assert same_bits(back.prop["amp"]["array3d"], cube.prop["amp"]["array3d"])


def test_voxet_keeps_every_old_file_when_a_later_file_cannot_be_moved_in(tmp_path, cube, monkeypatch):
    # several files replace their old selves one after the other; should one
    # move fail, those moved before it go back, so old and new never mix
    fn = str(tmp_path / "v.vo")
    voxet.write_voxet_files(cube, fn, prop_names="vel,amp")
    before = sorted((p, p.read_bytes()) for p in tmp_path.rglob("*"))
    from korvo_plugins.files import atomic
    real_replace = os.replace
    moved = []

    def failing_replace(src, dst):      # the second move of the write fails
        if src.endswith(".part"):
            moved.append(dst)
            if len(moved) == 2:
                raise OSError("the move fails")
        real_replace(src, dst)
    monkeypatch.setattr(atomic.os, "replace", failing_replace)
    cube.prop["vel"]["array3d"] = cube.prop["vel"]["array3d"] + 1
    with pytest.raises(OSError, match="the move fails"):
        voxet.write_voxet_files(cube, fn, prop_names="vel,amp")
    monkeypatch.undo()
    assert sorted((p, p.read_bytes()) for p in tmp_path.rglob("*")) == before


def test_names_that_are_not_utf8_write_and_read_back(tmp_path, cube):
    # POSIX names are bytes: a folder and files whose names UTF-8 cannot decode
    folder = os.path.join(tmp_path, os.fsdecode(b"survey \xfe"))
    os.mkdir(folder)

    def name(suffix):
        return os.path.join(folder, os.fsdecode(b"cube \xff") + suffix)

    with open(name(".txt"), "w") as header:
        header.write("C01 FROM A FILE\n")
    segy.write_segy(cube, name(".sgy"), prop_name="amp", stfhfn=name(".txt"))
    require_segyio()
    with utf8_path(name(".sgy")) as fn, segyio.open(fn, iline=189, xline=193) as f:
        assert list(f.ilines) == [10, 12, 14] and list(f.xlines) == [100, 101, 102, 103]
        assert same_bits(segyio.tools.cube(f), cube.prop["amp"]["array3d"])
        assert f.text[0].decode("ascii").startswith("C01 FROM A FILE")
    voxet.write_voxet_files(cube, name(".vo"))
    back = voxet.load_cube(name(".vo"), None, None, "v")
    assert (back.dict_vidx, back.dict_vxyz, back.dict_parm) == (VIDX, VXYZ, PARM)
    assert all(same_bits(back.prop[p]["array3d"], cube.prop[p]["array3d"]) for p in ("amp", "vel"))
    javaseis.write_javaseis(cube, name(".js"), secondaries=[folder])
    back = javaseis.load_cube(name(".js"), None, "j")
    assert back.dict_vidx == VIDX and same_bits(back.prop["vel"]["array3d"], cube.prop["vel"]["array3d"])
    ost_seis.write_parm(name(".parms"), PARM)
    write_file.write_vidx(name(".vidx"), VIDX)
    assert ost_seis.read_parm(name(".parms")) == PARM and write_file.read_vidx(name(".vidx")) == VIDX
    assert sorted(os.listdir(folder)) == sorted(os.fsdecode(b"cube \xff") + s for s in (
        ".txt", ".sgy", ".vo", "_amp@@", "_vel@@", ".js", ".js.traces", ".parms", ".vidx"))


def values_of(dtype, *special):
    """Samples of ``dtype``: small random ones, the first ones ``special``."""
    values = np.random.default_rng(5).integers(0, 100, (3, 4, 5)).astype(dtype)
    values.flat[:len(special)] = np.array(special, dtype=dtype)
    return values


BIG = 2 ** 24 + 1  # float32 cannot hold it
# (samples, the SEG-Y sample format that holds them)
SEGY_SAMPLES = {
    "int8": (values_of("int8", -128, 127), 8),
    "int16": (values_of("int16", -32768, 32767, 1), 3),
    "int32": (values_of("int32", -2 ** 31, 2 ** 31 - 1, BIG, -BIG), 2),
    "int64 within int16": (values_of("int64", -32768, 32767), 3),
    "int64 within int32": (values_of("int64", -2 ** 31, 2 ** 31 - 1, BIG), 2),
    "uint8 up to 127": (values_of("uint8", 127), 8),
    "uint8": (values_of("uint8", 255), 3),
    "uint16": (values_of("uint16", 65535), 2),
    "uint32 within int32": (values_of("uint32", 2 ** 31 - 1, BIG), 2),
    "uint64 within int8": (values_of("uint64", 0, 99), 8),
    "bool": (values_of("bool", True, False), 8),
    "float16": (values_of("float16", 65504, -0.5), 5),
    "float32": (samples(3), 5),
    "float64, rounded": (values_of("float64", 0.1, BIG, 3e38, -3e38), 5),
}


@pytest.mark.parametrize("kind", SEGY_SAMPLES)
def test_segy_samples_keep_their_values_in_the_format_that_holds_them(tmp_path, cube, kind):
    values, code = SEGY_SAMPLES[kind]
    cube.prop["vel"]["array3d"] = values
    fn = str(tmp_path / "out.sgy")
    segy.write_segy(cube, fn)
    require_segyio()
    with segyio.open(fn, iline=189, xline=193) as f:
        back = segyio.tools.cube(f)
        assert f.bin[segyio.BinField.Format] == code
        assert "FORMAT {}".format(code) in f.text[0].decode("ascii")
    with np.errstate(over="ignore"):
        want = values.astype(np.float32) if code == 5 else values
    assert back.dtype == {5: np.float32, 2: np.int32, 3: np.int16, 8: np.int8}[code]
    assert same_samples(back, want.astype(back.dtype))
    assert np.array_equal(back.astype(np.float64), want.astype(np.float64), equal_nan=True)  # nothing wrapped
    assert os.path.getsize(fn) == 3600 + 12 * (240 + 5 * back.itemsize)


@pytest.mark.parametrize("kind", ["int64 within int16", "uint64 within int8", "uint32 within int32"])
def test_segy_samples_edited_once_checked_are_written_as_checked(tmp_path, cube, monkeypatch, kind):
    """Another thread's write lands between the check that the samples fit
    the file's narrower integers and their cast: the file holds what was
    checked, never a wrapped value."""
    values = SEGY_SAMPLES[kind][0].copy()
    checked = values.copy()
    cube.prop["vel"]["array3d"] = values
    value_range = segy._value_range

    def then_edited(checked_values):
        got = value_range(checked_values)
        if checked_values.ndim == 2:  # a block's traces, not the choice of the format
            values[...] = np.iinfo(values.dtype).max
        return got
    monkeypatch.setattr(segy, "_value_range", then_edited)
    fn = str(tmp_path / "out.sgy")
    segy.write_segy(cube, fn)
    require_segyio()
    with segyio.open(fn, iline=189, xline=193) as f:
        back = segyio.tools.cube(f)
    assert np.array_equal(back.astype(np.int64), checked.astype(np.int64))


@pytest.mark.parametrize("values", [
    values_of("int64", 2 ** 31), values_of("int64", -2 ** 31 - 1), values_of("uint32", 2 ** 31),
    values_of("uint64", 2 ** 64 - 1), values_of("complex64", 1j),
], ids=["int64 above", "int64 below", "uint32", "uint64", "complex"])
def test_segy_refuses_samples_no_format_holds_before_any_file(tmp_path, cube, values):
    cube.prop["vel"]["array3d"] = values
    with pytest.raises(ValueError, match="Property 'vel' holds"):
        segy.write_segy(cube, str(tmp_path / "out.sgy"))
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("dtype", ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64",
                                   "float16", "float32", "float64", ">i4", "bool"])
@pytest.mark.parametrize("parms", [True, False], ids=["with parameters", "samples alone"])
def test_ostrel_samples_keep_their_element_type_and_the_parameters_name_it(tmp_path, dtype, parms):
    values = extreme_values(dtype)
    seis, parmsfn = str(tmp_path / "c.seis"), str(tmp_path / "c.parms")
    if parms:
        ost_seis.write_parm(parmsfn, PARM)
    ost_seis.write_seis(seis, values)
    assert same_samples(ost_seis.read_seis(seis, values.shape), values)
    assert os.path.getsize(seis) == values.nbytes
    named = "SEIS_SAMPLE_FORMAT = '{} little-endian'".format(values.dtype.newbyteorder("=").name)
    if parms or dtype != "float32":
        assert named in (tmp_path / "c.parms").read_text().splitlines()
        assert ost_seis.read_parm(parmsfn) == (PARM if parms else {})
    else:
        assert os.listdir(tmp_path) == ["c.seis"]  # float32 samples need no parameters


@pytest.mark.parametrize("first, second", [("int32", "float32"), ("float32", "int32"), ("int32", "int32")])
def test_ostrel_samples_of_another_export_than_their_parameters_are_refused(tmp_path, first, second):
    """The parameter file of one export beside the samples of the next, of
    the same size, as a reader meets them while the files are replaced."""
    seis, parmsfn = str(tmp_path / "c.seis"), tmp_path / "c.parms"
    ost_seis.write_parm(str(parmsfn), PARM)
    ost_seis.write_seis(seis, np.arange(60, dtype=first).reshape(3, 4, 5))
    parameters = parmsfn.read_bytes()
    ost_seis.write_seis(seis, np.arange(60, dtype=second).reshape(3, 4, 5) + 1)
    parmsfn.write_bytes(parameters)
    with pytest.raises(ValueError, match="changed while it was read"):
        ost_seis.read_seis(seis, (3, 4, 5))


@pytest.mark.parametrize("write", [
    lambda c, d: segy.write_segy(c, d + "/s.sgy", prop_name="ampl"),
    lambda c, d: javaseis.write_javaseis(c, d + "/j.js", prop_name="ampl"),
    lambda c, d: voxet.write_voxet_files(c, d + "/v.vo", ["ampl"]),
], ids=["segy", "javaseis", "voxet"])
def test_an_unknown_property_is_named_with_those_there(tmp_path, cube, write):
    with pytest.raises(KeyError, match=r"No property 'ampl' \(there are: amp, vel\)"):
        write(cube, str(tmp_path))
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("line, name", [
    ('PROPERTY 1 "amp"', "amp"), ("PROPERTY 1 amp", "amp"), ('PROPERTY 1 "my amp"', "my amp"),
    ("PROPERTY 1 my amp", "my amp"), ('PROPERTY 1 "a"', "a"), ("PROPERTY 1 a", "a"),
])
def test_voxet_property_names_load_with_or_without_quotes(tmp_path, cube, line, name):
    fn = tmp_path / "v.vo"
    voxet.write_voxet_files(cube, str(fn), ["amp"])
    replace_lines(fn, "PROPERTY 1 ", line)
    back = voxet.load_cube(str(fn), None, None, "v")
    assert list(back.prop) == [name] and same_bits(back.prop[name]["array3d"], cube.prop["amp"]["array3d"])


@pytest.mark.parametrize("samples, reader", [("v_vel@@", "v.vo"), ("j.js/" + javaseis.TRACE_FILE,
                                                                   "j.js/" + javaseis.PROPERTIES)])
def test_samples_that_are_not_those_written_are_refused(tmp_path, cube, samples, reader):
    voxet.write_voxet_files(cube, str(tmp_path / "v.vo"), ["vel"])
    javaseis.write_javaseis(cube, str(tmp_path / "j.js"))
    path = tmp_path / samples
    path.write_bytes(path.read_bytes()[::-1])  # the same size, other samples
    with pytest.raises(ValueError, match="does not hold the samples that the (header|dataset) was "
                                         "written with: the dataset changed while it was read"):
        READERS[reader](tmp_path)
