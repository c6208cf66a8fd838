"""The property text table, byte for byte as numpy.savetxt writes it, and
refused formats that leave any existing file as it was."""
import gzip
import logging
import os
import pathlib

import numpy as np
import pytest

from korvo.utils.envars import DELIMITER2CHAR
from korvo_plugins.ravodov.point import Point


@pytest.fixture
def pts():
    p = Point("wells")
    p.set_vertexes(np.zeros((3, 3)))
    p.add_property("depth", array=np.array([1.25, 2.5, 1000.125]))
    p.add_property("rank", array=np.array([3, 1, 2]))
    p.add_property("amp", array=np.array([-0.5, np.nan, 7.0], np.float32))
    return p


def savetxt_bytes(path, *args, **kwargs):
    np.savetxt(path, *args, **kwargs)
    return path.read_bytes()


@pytest.mark.parametrize("props, formats, delim, headers", [
    (["depth"], ["%.3f"], "comma", ""),
    (["depth", "rank", "amp"], ["%10.4e"], "tab", ""),
    (["amp", "depth", "rank"], ["%.1f", "%g", "%d"], "semicolon", "amp depth rank\nsecond line"),
    (["rank", "rank"], ["%s"], "space", "only"),
])
def test_table_as_numpy_writes_it(tmp_path, pts, caplog, props, formats, delim, headers):
    caplog.set_level(logging.INFO, logger="korvo")
    out = tmp_path / "table.txt"
    pts.write_ascii(str(out), props, formats, delim, headers)
    columns = [pts.prop[n]["array1d"] for n in props]
    table = columns[0]
    for c in columns[1:]:
        table = np.column_stack((table, c))
    fmt = formats * len(props) if len(formats) == 1 else formats
    want = savetxt_bytes(tmp_path / "want.txt", table, fmt=fmt, delimiter=DELIMITER2CHAR[delim], header=headers)
    assert out.read_bytes() == want
    assert caplog.messages[-1] == "Written file: {}".format(out)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["table.txt", "want.txt"]


def test_argument_checks_in_order(tmp_path, pts):
    out = tmp_path / "t.txt"
    with pytest.raises(ValueError, match="^Number of formats does not match number of properties$"):
        pts.write_ascii(str(out), ["depth", "rank", "amp"], ["%f", "%f"], "comma", "")
    with pytest.raises(KeyError):
        pts.write_ascii(str(out), ["depth", "rank"], ["%f"] * 3, "nope", "")
    with pytest.raises(KeyError):
        pts.write_ascii(str(out), ["depth", "nope"], ["%f"] * 3, "nope", "")
    with pytest.raises(IndexError):
        pts.write_ascii(str(out), [], ["%f"], "comma", "")
    assert not out.exists()


@pytest.mark.parametrize("formats, error", [
    (["%x"], TypeError),                    # no hexadecimal of a float: refused on the first row
    (["%f %f"], TypeError),                 # two conversions for one column
    (["%d", "%d", "%d"], ValueError),       # the NaN of the second row has no integer
])
def test_bad_format_leaves_an_existing_file(tmp_path, pts, formats, error):
    out = tmp_path / "t.txt"
    out.write_text("keep me\n")
    os.chmod(out, 0o640)
    with pytest.raises(error):
        pts.write_ascii(str(out), ["depth", "rank", "amp"], formats, "comma", "h")
    assert out.read_text() == "keep me\n" and list(tmp_path.iterdir()) == [out]


def test_file_kinds(tmp_path, pts):
    # A replaced file keeps its permissions; a link is written through; a
    # path object works; a compressed file decompresses to the table.
    out = tmp_path / "t.txt"
    out.write_text("old")
    os.chmod(out, 0o600)
    link = tmp_path / "link.txt"
    link.symlink_to(out)
    pts.write_ascii(link, ["depth"], ["%.2f"], "comma", "")
    assert link.is_symlink() and out.read_text() == "1.25\n2.50\n1000.12\n"
    assert out.stat().st_mode & 0o777 == 0o600
    gz = tmp_path / "t.txt.gz"
    pts.write_ascii(str(gz), ["depth"], ["%.2f"], "comma", "")
    assert gzip.decompress(gz.read_bytes()) == b"1.25\n2.50\n1000.12\n"
    new = tmp_path / "new.txt"
    pts.write_ascii(str(new), ["rank"], ["%d"], "comma", "")
    umask = os.umask(0)
    os.umask(umask)
    assert new.stat().st_mode & 0o777 == 0o666 & ~umask


def test_written_in_place_through_every_name(tmp_path, pts):
    # The file itself is written, not a new one put in its place: a hard
    # link sees the table, and a folder without write permission is no bar.
    out = tmp_path / "t.txt"
    out.write_text("old")
    twin = tmp_path / "twin.txt"
    os.link(out, twin)
    os.chmod(tmp_path, 0o555)
    try:
        pts.write_ascii(str(out), ["depth"], ["%.2f"], "comma", "")
    finally:
        os.chmod(tmp_path, 0o755)
    assert twin.read_text() == "1.25\n2.50\n1000.12\n" and twin.stat().st_ino == out.stat().st_ino
