"""Helpers of the project-store tests: exact comparison, row counts, and a
data object saved and loaded the way the host brackets it."""
import os
import sqlite3
import struct
import subprocess
import sys

import numpy as np
import pytest

from hostile_support import state
from korvo_plugins.projectstore import ProjectStore
from korvo_plugins.projectstore.schema import _ADDED_COLUMN_GROUPS, _ADDED_COLUMNS


def assert_identical(got, want, where="value"):
    """Equal in type, key order, bits of floats, dtype/shape/bytes of arrays."""
    assert type(got) is type(want), "{}: {} != {}".format(
        where, type(got), type(want))
    if isinstance(want, np.ndarray):
        assert got.dtype == want.dtype and got.dtype.str == want.dtype.str, where
        assert got.shape == want.shape, where
        if want.dtype.kind == "O":
            for i, (g, w) in enumerate(zip(got.ravel(), want.ravel())):
                assert_identical(g, w, "{}[{}]".format(where, i))
        else:
            assert got.tobytes() == want.tobytes(), where
    elif isinstance(want, np.generic):
        assert got.dtype.str == want.dtype.str, where
        assert got.tobytes() == want.tobytes(), where
    elif isinstance(want, float):
        assert struct.pack("<d", got) == struct.pack("<d", want), where
    elif isinstance(want, complex):
        assert_identical(got.real, want.real, where + ".real")
        assert_identical(got.imag, want.imag, where + ".imag")
    elif isinstance(want, dict):
        assert list(got) == list(want), where
        for (gk, gv), (wk, wv) in zip(got.items(), want.items()):
            assert_identical(gk, wk, "key of " + where)
            assert_identical(gv, wv, "{}[{!r}]".format(where, wk))
    elif isinstance(want, (list, tuple)):
        assert len(got) == len(want), where
        for i, (g, w) in enumerate(zip(got, want)):
            assert_identical(g, w, "{}[{}]".format(where, i))
    else:
        assert got == want, where
        if hasattr(want, "tzinfo"):
            assert got.tzinfo == want.tzinfo and got.fold == want.fold, where


def as_earlier_build(path, builds=None):
    """Make the store file `path` (of this build or of an earlier one) one
    that a build before chunk checksums wrote, or the build `builds` before
    this one: the columns added since (`_ADDED_COLUMN_GROUPS`) that it holds
    go, with what they held."""
    dropped = [c for group in _ADDED_COLUMN_GROUPS[-(builds or len(_ADDED_COLUMN_GROUPS)):] for c in group]
    con = sqlite3.connect(str(path))
    held = [column in {row[1] for row in con.execute("PRAGMA table_info({})".format(table))}
            for table, column, _ in _ADDED_COLUMNS]
    assert held == sorted(held, reverse=True), "not a file of any build: {}".format(held)
    for added, there in reversed(list(zip(_ADDED_COLUMNS, held))):
        if there and added in dropped:
            con.execute("ALTER TABLE {} DROP COLUMN {}".format(*added[:2]))
    con.commit()
    con.close()


def picture(dob):
    """What a failed load must leave as it was: the attributes (by
    identity), the items of those that are dicts, and the whole state."""
    attrs = dict(vars(dob))
    return attrs, {k: list(v.items()) for k, v in attrs.items() if type(v) is dict}, state(dob)


def assert_pictured(dob, before):
    """`dob` is as `picture` found it."""
    attrs, dicts, whole = picture(dob)
    assert attrs.keys() == before[0].keys()
    assert all(attrs[k] is v for k, v in before[0].items())
    assert dicts == before[1] and whole == before[2]


def assert_load_fails_unchanged(dob, path, error, text, refused_at_open=False):
    """Opening the store file `path` for `dob` and loading from it fails
    with `error` (its message matching `text`) and leaves `dob` as it was;
    the read is ended and the store closed. Only with `refused_at_open`
    may the open itself refuse the file (a file cut short)."""
    dob.set_database(str(path))
    before = picture(dob)
    with pytest.raises(error, match=text):
        dob.open_sqlite()
        before = picture(dob)
        dob.load_from_sqlite(save=False)
    assert_pictured(dob, before)
    if dob.db_sqlite is None:       # the open refused the file
        assert refused_at_open, "the open refused {}".format(path)
    else:                           # opened: the load failed
        assert not dob.db_sqlite.connect.in_transaction     # the read was ended
        dob.close_sqlite()


def count_rows(store, table):
    return store.connect.execute(
        "SELECT count(*) FROM {}".format(table)).fetchone()[0]


def new_store(folder, cls):
    """For a fixture: a store of class `cls` on a new file in `folder`, its
    tables made, yielded and closed after."""
    s = cls(file=str(folder / "project.db"))
    s.create_tables()
    yield s
    s.connect.close()


def save_as_host(dob, path):
    """The host's save: database file, open, tables, save, commit, close.
    Returns the file name."""
    dob.set_database(str(path))
    dob.open_sqlite()
    dob.create_sqlite_tables()
    dob.save_to_sqlite()
    dob.commit_sqlite()
    dob.close_sqlite()
    return str(path)


def load_as_host(dob, path, save):
    """The host's load into ``dob``: database file, open, load, close.
    Returns ``dob``."""
    dob.set_database(str(path))
    dob.open_sqlite()
    dob.load_from_sqlite(save=save)
    dob.close_sqlite()
    return dob


# The store's bracket of one object's save.
SAVE_BRACKET = ("save_token", "begin_save", "end_save", "undo_save")


class RecordingStore:
    """A store that notes every call of an operation of ProjectStore as
    (operation, args, kwargs); a load gives what `loads` holds for its
    operation (None otherwise). As a store the host may hand in, it offers
    no save bracket (`begin_save` and its ends): an object's save then
    makes its store calls alone. It has no other attribute, so that
    hostile_support.state takes it for a plain object."""

    def __init__(self, loads=None):
        self.calls = []
        self.loads = loads or {}

    def __getattr__(self, op):
        if op.startswith("_") or op in SAVE_BRACKET or not callable(getattr(ProjectStore, op, None)):
            raise AttributeError(op)

        def call(*args, **kwargs):
            self.calls.append((op, args, kwargs))
            return self.loads.get(op)
        return call


class Chunky(ProjectStore):
    """A store of 4096-byte chunks: TEN_CHUNKS takes ten."""
    chunk_size = 4096


TEN_CHUNKS = np.arange(5000.0)      # 40000 bytes


def store_with_cube(path, cls=Chunky):
    """A store of class `cls` on the new file `path`: its tables made and
    the geometry of "cube" saved and committed; left open."""
    store = cls(file=str(path))
    store.create_tables()
    store.save_geom("cube", "Cube")
    store.connect.commit()
    return store


def saved_store(path, array=TEN_CHUNKS):
    """The file `path` holding `array` as the property "p" of "cube",
    saved in chunks by a Chunky store, committed and closed; its name."""
    store = store_with_cube(path)
    store.save_props("cube", {"p": {"array3d": array}}, "array3d")
    store.connect.commit()
    store.connect.close()
    return str(path)


def loaded(path, name, cls=ProjectStore):
    """The values of the first property of `name` that a new store of class
    `cls` on the file `path` loads (None when it has none); the store is
    closed after."""
    store = cls(file=str(path))
    try:
        props = store.load_props(name)
    finally:
        store.connect.close()
    return props[0][1] if props else None


# Run by another interpreter on the file argv[1]: what it gets when it asks
# for the write lock at once.
_WRITE_LOCK = """import sqlite3, sys
con = sqlite3.connect(sys.argv[1], timeout=0)
try:
    con.execute("BEGIN IMMEDIATE")
    print("granted")
except sqlite3.OperationalError as exc:
    print(exc)
"""


def other_process_write(path):
    """What another process gets when it asks SQLite for the write lock of
    the file `path` now, without waiting: "granted" or SQLite's error
    ("database is locked"). Another process, as the POSIX locks of this one
    do not keep its own connections out."""
    done = subprocess.run([sys.executable, "-c", _WRITE_LOCK, str(path)], capture_output=True, text=True,
                          timeout=60, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def open_descriptors():
    """The numbers of the descriptors the process has open now (as text)."""
    return set(os.listdir("/proc/self/fd"))


def small_set(cls, name, xyz, prop_name=None, array=None, texts=None):
    """A point set (or label set, `cls`) holding `xyz` and its range, with
    `prop_name` as its one and current property when given, and `texts`."""
    dob = cls(name)
    dob.set_vertexes(xyz)
    dob.set_xyz_range()
    if prop_name is not None:
        dob.add_property(prop_name, array=array)
        dob.set_current_property(prop_name=prop_name)
    if texts is not None:
        dob.set_labels(texts)
    return dob
