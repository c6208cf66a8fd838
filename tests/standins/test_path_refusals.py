"""What a path holds gets one refusal for each kind that is not the one a
reader or writer wants there, whichever it is: a folder where a file is
wanted is an IsADirectoryError, anything else of the wrong kind a
FileExistsError, and nothing to read or no folder to write into (a name
in a missing folder or through a file) a FileNotFoundError, each naming
the path as it was given, with nothing made or changed."""
import os

import pytest

from cube_fixtures import make_cube, make_vidx
from korvo_plugins.files import read_bytes
from korvo_plugins.projectstore import ProjectStore
from korvo_plugins.vevoza.extfmt.keyval import write_record

FILE, FOLDER, INTO = "a file", "a folder", "a folder to write into"


def small_cube():
    return make_cube(vidx=make_vidx((100, 1, 2), (10, 1, 3), (100, 4, 4)), sections=False)


# caller: (what it wants at the path it is given, the call of the path and
# the test's folder)
CALLERS = {
    "read": (FILE, lambda path, folder: read_bytes(path)),
    "file write": (FILE, lambda path, folder: write_record(path, {"N": 1})),
    "project store": (FILE, lambda path, folder: ProjectStore(file=path).connect.close()),
    "dataset folder write": (FOLDER, lambda path, folder: small_cube().write_javaseis(path)),
    "javaseis secondary storage": (
        INTO, lambda path, folder: small_cube().write_javaseis(str(folder / "c.js"), secondaries=[path])),
}


def make_file(path):
    with open(path, "w") as f:
        f.write("notes")


# what is at the path: (make it in the folder given, returning the path, what it is)
FOUND = {
    "a folder": (lambda folder: os.mkdir(folder / "it") or str(folder / "it"), FOLDER),
    "a FIFO": (lambda folder: os.mkfifo(folder / "it") or str(folder / "it"), "other"),
    "a file": (lambda folder: make_file(folder / "it") or str(folder / "it"), FILE),
    "a name in a missing folder": (lambda folder: str(folder / "missing" / "it"), None),
    "a name through a file": (lambda folder: make_file(folder / "notes") or str(folder / "notes" / "it"), None),
}


def expected(wanted, found):
    if found is None or wanted == INTO:
        return FileNotFoundError
    return IsADirectoryError if found == FOLDER else FileExistsError


def tree(root):
    return sorted((str(p), p.is_file() and p.read_bytes()) for p in root.rglob("*"))


@pytest.mark.parametrize("caller, found", [(c, f) for c, (wanted, _) in CALLERS.items() for f, (_, kind) in FOUND.items()
                                           if kind != wanted and (wanted, kind) != (INTO, FOLDER)])
def test_each_kind_of_path_gets_one_refusal_from_every_reader_and_writer(tmp_path, caller, found):
    wanted, call = CALLERS[caller]
    make, kind = FOUND[found]
    path = make(tmp_path)
    before = tree(tmp_path)
    with pytest.raises(OSError) as raised:
        call(path, tmp_path)
    assert type(raised.value) is expected(wanted, kind)
    assert raised.value.filename == path
    assert tree(tmp_path) == before
