"""Every writer either completes or leaves every file and folder as it was,
and never removes or replaces what it did not write: each one, good and
failing, against the targets a user may pick by mistake."""
import contextlib
import gzip
import os
import stat

import numpy as np
import pytest

import cube_fixtures
from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.zedirid.label import Label

FOREIGN = b"the user's own notes\n"


def cube_with_bad_property(shift=0.0):
    """A cube whose property "bad" fails on its last inline, after the first
    ones were written; ``shift`` moves the values of "vel"."""
    cube = cube_fixtures.make_cube(vidx=cube_fixtures.make_vidx((100, 2, 3), (10, 1, 4), (100, 4, 5)),
                                   sections=False)
    cube.prop["vel"]["array3d"] += shift
    bad = cube.prop["vel"]["array3d"].astype(object)
    bad[-1, -1, -1] = "not a number"
    cube.prop["bad"] = {"array3d": bad}
    return cube


def point_set(cls):
    p = cls("wells")
    p.set_vertexes(np.zeros((3, 3)))
    p.add_property("depth", array=np.array([1.25, np.nan, 3.5]))
    if cls is Label:
        p.set_labels(["a", "b", "c"])
    return p


def ascii_writer(cls):
    # good: the whole table; failing: "%d" has no value for the NaN of row 2
    return (lambda fn, shift=0: point_set(cls).write_ascii(fn, ["depth"], ["%.{}f".format(2 + shift)], "comma", "h"),
            lambda fn: point_set(cls).write_ascii(fn, ["depth"], ["%d"], "comma", "h"))


# name: (good write (``shift`` makes other content), failing write, outputs beside the target (suffixes of
# its stem; None: the target itself), target is a folder, takes file objects)
WRITERS = {
    "segy": (lambda fn, shift=0: cube_with_bad_property(shift).write_segy(fn),
             lambda fn: cube_with_bad_property().write_segy(fn, prop_name="bad"), None, False, False),
    "javaseis": (lambda fn, shift=0: cube_with_bad_property(shift).write_javaseis(fn),
                 lambda fn: cube_with_bad_property().write_javaseis(fn, prop_name="bad"), None, True, False),
    "voxet": (lambda fn, shift=0: cube_with_bad_property(shift).write_voxet(fn, ["vel"]),
              lambda fn: cube_with_bad_property().write_voxet(fn, ["vel", "bad"]), ["", "_vel@@"], False, False),
    "ostrel": (lambda fn, shift=0: cube_with_bad_property(shift).write_ost_parms(fn),
               lambda fn: cube_with_bad_property().write_ost_parms(fn, prop_name="bad"), [".parms", ".seis"],
               False, False),
    "vidx": (lambda fn, shift=0: cube_with_bad_property(shift).write_vidx(fn),
             lambda fn: Cube.write_vidx(type("C", (), {"dict_vidx": {"IL_FRST": object()}})(), fn),
             None, False, False),
    "sgmt": (lambda fn, shift=0: cube_with_bad_property(shift).write_sgmt(fn),
             lambda fn: Cube.write_sgmt(type("C", (), {"dict_sgmt": {"P1_CRSX": 1.0}})(), fn),
             None, False, False),
    "point ascii": ascii_writer(Point) + (None, False, True),
    "label ascii": ascii_writer(Label) + (None, False, True),
}
CASES = ["new", "existing file", "own output", "foreign folder", "symlink", "fifo", "read-only folder",
         "gz name", "file object", "missing folder", "name not UTF-8"]
NAMES = {"gz name": "out.gz", "name not UTF-8": os.fsdecode(b"out\xff.dat")}  # default "out.dat"


def outputs(writer, fn):
    suffixes = WRITERS[writer][2]
    if suffixes is None:
        return [fn]
    stem = os.path.splitext(fn)[0]
    return [fn if s == "" else stem + s for s in suffixes]


def tree(root):
    """Every entry under ``root``: kind and content (bytes, link text, or the
    entries of a folder)."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                found[path] = ("link", os.readlink(path))
            elif stat.S_ISREG(mode):
                with open(path, "rb") as f:
                    found[path] = ("file", f.read())
            elif stat.S_ISDIR(mode):
                found[path] = ("dir", stat.S_IMODE(mode))
            else:
                found[path] = ("node", stat.S_IFMT(mode))
    return found


def content(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if path.endswith(".gz") and data[:2] == b"\x1f\x8b" else data


def reference(tmp_path, writer, name):
    """What the good write of ``writer`` makes for a target named ``name``,
    made in a clean folder: {output base name: content}."""
    folder = tmp_path / "reference"
    folder.mkdir()
    fn = str(folder / name)
    WRITERS[writer][0](fn)
    made = {}
    for out in outputs(writer, fn):
        if os.path.isdir(out):
            made.update({os.path.basename(out) + "/" + n: content(os.path.join(out, n)) for n in os.listdir(out)})
        else:
            made[os.path.basename(out)] = content(out)
    return made


def written(fn, writer):
    made = {}
    for out in outputs(writer, fn):
        real = os.path.realpath(out)
        if os.path.isdir(real):
            made.update({os.path.basename(out) + "/" + n: content(os.path.join(real, n)) for n in os.listdir(real)})
        elif os.path.exists(real):
            made[os.path.basename(out)] = content(real)
    return made


def set_up(case, writer, folder):
    """The target of ``case`` in ``folder``: a path or an open file object."""
    name = NAMES.get(case, "out.dat")
    fn = str(folder / "missing" / name) if case == "missing folder" else os.path.join(folder, name)
    if case in ("own output", "symlink", "read-only folder"):
        WRITERS[writer][0](str(folder / ("own.dat" if case == "symlink" else name)), shift=1)
        if case == "symlink":
            os.symlink("own.dat", fn)
        if case == "read-only folder":
            os.chmod(folder, 0o555)
    elif case == "existing file":
        (folder / name).write_bytes(FOREIGN)
    elif case == "foreign folder":
        (folder / name).mkdir()
        (folder / name / "notes.txt").write_bytes(FOREIGN)
    elif case == "fifo":
        os.mkfifo(fn)
    return fn


@pytest.mark.parametrize("good", [True, False], ids=["good", "failing"])
@pytest.mark.parametrize("writer, case", [(w, c) for w in WRITERS for c in CASES
                                          if c != "file object" or WRITERS[w][4]])
def test_a_write_completes_or_leaves_everything_as_it_was(tmp_path, writer, case, good):
    takes_files = WRITERS[writer][4]
    folder = tmp_path / "work"
    folder.mkdir()
    fn = set_up(case, writer, folder)
    want = reference(tmp_path, writer, os.path.basename(fn))
    before = tree(folder)
    write = WRITERS[writer][0 if good else 1]
    reader = os.open(fn, os.O_RDONLY | os.O_NONBLOCK) if case == "fifo" else None  # so opening it never blocks
    try:
        if case == "file object":
            (folder / "out.dat").write_bytes(FOREIGN)
            with open(fn, "a") as f:
                with contextlib.suppress(ValueError):
                    write(f)
            data = (folder / "out.dat").read_bytes()
            assert data in (FOREIGN, FOREIGN + want["out.dat"])
            assert data == FOREIGN + want["out.dat"] or not good
            return
        try:
            write(fn)
            failed = None
        except (OSError, ValueError, TypeError, KeyError) as e:
            failed = e
        piped = os.read(reader, 1 << 20) if reader is not None else None
    finally:
        if reader is not None:
            os.close(reader)
        os.chmod(folder, 0o755)
    after = tree(folder)
    if failed is not None:
        assert after == before, "a failed write changed {}".format(
            sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k)))
        assert not good or case in ("foreign folder", "fifo", "missing folder") or (
            case == "existing file" and writer == "javaseis")
        if case in ("foreign folder", "existing file") and good:
            assert fn in str(failed)
        if case == "missing folder" and good:  # the target, not a temporary name beside it
            assert isinstance(failed, FileNotFoundError) and failed.filename in outputs(writer, fn)
        return
    assert good, "a failing write raised nothing"
    for path, entry in before.items():  # links are written through, FIFOs and devices never replaced
        assert entry[0] not in ("link", "node") or after.get(path) == entry, "{} was replaced".format(path)
    if case == "fifo" and takes_files:
        assert after == before and piped == want["out.dat"]
        return
    assert written(fn, writer) == want
    mine = set()
    for out in outputs(writer, fn):
        real = os.path.realpath(out)
        mine.add(real)
        mine.update(os.path.join(real, n) for n in (os.listdir(real) if os.path.isdir(real) else ()))
    for path, entry in before.items():
        assert path in mine or after.get(path) == entry, "{} was changed".format(path)
    assert set(after) <= set(before) | mine, "left behind: {}".format(sorted(set(after) - set(before) - mine))
