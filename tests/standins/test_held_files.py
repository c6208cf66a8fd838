"""Which files the exchange-file readers and writers refuse: only those
whose locks the process must keep (a project store it has open, a file on
which it holds POSIX locks), known without opening them. Other threads'
writes onto the same names, the readers' own descriptors and files the
host merely holds open never make a read or write refused, and no reader
leaves a descriptor behind, whatever fails."""
import errno
import gc
import os
import sqlite3
import sys
import threading

import numpy as np
import pytest

from korvo_plugins.files import (atomic, check_not_held, descriptor_reads, held, one_look_at_locks, opened_regular,
                                 read_bytes, reads)
from korvo_plugins.projectstore import ProjectStore
from korvo_plugins.vevoza.extfmt import voxet
from korvo_plugins.vevoza.extfmt.keyval import read_record, write_record
from korvo_plugins.vevoza.extfmt.ost_seis import read_seis, write_ostrel, write_seis

from cube_fixtures import make_cube, make_vidx
from store_support import TEN_CHUNKS, assert_identical, loaded, open_descriptors, other_process_write, saved_store

SHAPE = (3, 4, 5)
WRITERS = {
    "samples": (lambda fn, n: write_seis(fn, np.full(SHAPE, n, np.float32)),
                lambda fn: set(np.unique(read_seis(fn, SHAPE)).tolist())),
    "record": (lambda fn, n: write_record(fn, {"N": n}),
               lambda fn: {read_record(fn)["N"]}),
}


@pytest.mark.parametrize("writer", WRITERS)
def test_writers_racing_onto_the_same_names_are_never_refused(tmp_path, writer):
    write, read = WRITERS[writer]
    names = [str(tmp_path / "out{}".format(k)) for k in range(2)]
    failures = []

    def run(thread):
        for n in range(150):
            try:
                write(names[n % 2], thread * 1000 + n)
            except BaseException as exc:  # noqa: B902 - reported below
                failures.append(exc)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    for k, name in enumerate(names):
        assert len(read(name)) == 1 and read(name).pop() % 2 == k  # one whole write
    assert sorted(os.listdir(tmp_path)) == ["out0", "out1"]  # no temporary file left


def own_reader(path):
    held = opened_regular(path)
    held.__enter__()
    return lambda: held.__exit__(None, None, None)


def open_store(path):
    return ProjectStore(file=path).connect.close


def dropped_store(path):
    ProjectStore(file=path)  # no close: collected
    gc.collect()
    return lambda: None


def writing_connection(path):
    con = sqlite3.connect(path)
    con.execute("BEGIN IMMEDIATE")
    return con.close


# What holds the store file as a read or write of it begins: (make(path)
# -> undo, refused); a refusal names the holder.
HOLDERS = {
    "nothing": (lambda path: lambda: None, None),
    "the host's open()": (lambda path: open(path, "rb").close, None),
    "the host's numpy.memmap": (lambda path: np.memmap(path, mode="r")._mmap.close, None),
    "a reader of ours": (own_reader, None),
    "a project store": (open_store, "as a project store"),
    "a project store, closed": (lambda path: open_store(path)() or (lambda: None), None),
    "a project store dropped unclosed": (dropped_store, None),
    "an SQLite connection writing": (writing_connection, "with POSIX locks on it"),
}
CALLS = {
    "check": lambda path: check_not_held(os.stat(path), path, "Refusing to replace"),
    "read": read_bytes,
    "write": lambda path: write_record(path, {"N": 1}),
}


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("holder", HOLDERS)
def test_only_files_whose_locks_the_process_keeps_are_refused(tmp_path, holder, call):
    path = saved_store(tmp_path / "project.db")
    make, refused = HOLDERS[holder]
    undo = make(path)
    try:
        if refused is None:
            CALLS[call](path)
        else:
            with pytest.raises(OSError, match="the file is open in this process " + refused) as raised:
                CALLS[call](path)
            assert raised.value.errno == errno.EBUSY and raised.value.filename == path
    finally:
        undo()


def other_device(device):
    return os.makedev(os.major(device) + 1, os.minor(device) + 7)


# A line of /proc/locks about a file of ours, as (pid, device, inode) of
# the process and the file's os.stat, and whether the file is refused.
LOCK_LINES = {
    "its device and inode": (lambda pid, st: (pid, st.st_dev, st.st_ino), True),
    "its inode, another device number (btrfs, overlayfs)":
        (lambda pid, st: (pid, other_device(st.st_dev), st.st_ino), True),
    "another inode": (lambda pid, st: (pid, st.st_dev, st.st_ino + 1), False),
    "another process": (lambda pid, st: (pid + 1, st.st_dev, st.st_ino), False),
}


@pytest.mark.parametrize("listed", LOCK_LINES)
def test_a_file_whose_posix_locks_are_listed_is_refused_by_its_inode(tmp_path, monkeypatch, listed):
    path = str(tmp_path / "locked.db")
    with open(path, "wb") as f:
        f.write(b"locked")
    make, refused = LOCK_LINES[listed]
    pid, device, inode = make(os.getpid(), os.stat(path))
    line = "1: POSIX  ADVISORY  WRITE {} {:02x}:{:02x}:{} 0 EOF\n".format(
        pid, os.major(device), os.minor(device), inode)
    monkeypatch.setattr(held, "_read_locks", lambda: line.encode())
    if refused:
        with pytest.raises(OSError, match="with POSIX locks on it") as raised:
            read_bytes(path)
        assert raised.value.errno == errno.EBUSY
    else:
        assert read_bytes(path) == b"locked"


# Writers of one file and of several, each handed the store file as its
# (first) target.
TARGET_WRITERS = {
    "record": lambda path: write_record(path, {"N": 1}),
    "samples and parameter file": lambda path: write_ostrel(path, np.zeros(SHAPE, np.int32), {"N": 1}),
}


def a_store(path):
    store = ProjectStore(file=path)
    return store.connect.close


def a_connection_writing(path):
    con = sqlite3.connect(path, isolation_level=None)
    con.execute("BEGIN IMMEDIATE")
    return con.close


# What takes hold of a writer's target while it is written: (how, the
# refusal's words). An export looks at /proc/locks once before it writes:
# a lock taken after that look must still be seen before the replace.
TAKEN_MEANWHILE = {
    "opened as a store": (a_store, "as a project store"),
    "locked by a connection": (a_connection_writing, r"with POSIX locks on it \(an SQLite database in use\)"),
}


@pytest.mark.parametrize("taken", TAKEN_MEANWHILE)
@pytest.mark.parametrize("writer", TARGET_WRITERS)
def test_a_target_held_while_it_is_written_is_not_replaced(tmp_path, monkeypatch, writer, taken):
    path = saved_store(tmp_path / "project.db")
    take, words = TAKEN_MEANWHILE[taken]
    before, closers = os.stat(path), []
    made = atomic._make_empty

    def make_then_take(temp):  # the host takes hold of the file meanwhile
        if not closers:
            closers.append(take(path))
        made(temp)
    monkeypatch.setattr(atomic, "_make_empty", make_then_take)
    try:
        with pytest.raises(OSError, match="Refusing to replace: the file is open in this process " + words) as refused:
            one_look_at_locks(TARGET_WRITERS[writer])(path)
        assert refused.value.errno == errno.EBUSY and refused.value.filename == path
        after = os.stat(path)
        assert (after.st_dev, after.st_ino) == (before.st_dev, before.st_ino)
        assert sorted(os.listdir(tmp_path)) == ["project.db"]
    finally:
        for close in closers:
            close()
    assert_identical(loaded(path, "cube"), TEN_CHUNKS)


def from_reads(frame):
    """Whether the call made in ``frame`` is one of the readers (reads),
    made there or through descriptor_reads on their behalf."""
    while frame.f_globals.get("__name__") == descriptor_reads.__name__:
        frame = frame.f_back
    return frame.f_globals.get("__name__") == reads.__name__


def failing_in_reads(name, real, failed):
    """``real``, failing with MemoryError when called from the readers
    (each failure noted in the list ``failed``)."""
    def call(*args, **kwargs):
        if from_reads(sys._getframe(1)):
            failed.append(name)
            raise MemoryError("no memory for " + name)
        return real(*args, **kwargs)
    return call


def small_cube(shift=0.0):
    cube = make_cube(vidx=make_vidx((100, 1, 2), (10, 1, 3), (100, 4, 4)), sections=False)
    cube.prop["vel"]["array3d"] += shift
    return cube


# Steps of opening and reading a file; "fdopen" guards against a file
# object made of the reader's descriptor (the readers make none).
@pytest.mark.parametrize("step", ["fstat", "set_blocking", "fdopen", "read", "readv"])
def test_a_read_that_fails_while_its_file_is_opened_leaves_no_descriptor(tmp_path, monkeypatch, step):
    fn = str(tmp_path / "c.vo")
    small_cube().write_voxet(fn)
    before, failed = len(open_descriptors()), []
    monkeypatch.setattr(os, step, failing_in_reads(step, getattr(os, step), failed))
    try:
        voxet.load_cube(fn, None, None, "again")
    except MemoryError:
        assert failed  # the load failed at the step
    else:
        assert step == "fdopen" and not failed
    monkeypatch.undo()
    assert len(open_descriptors()) == before
    small_cube(1.0).write_voxet(fn)  # nothing counts the file as held
    assert np.array_equal(voxet.load_cube(fn, None, None, "again").prop["vel"]["array3d"],
                          small_cube(1.0).prop["vel"]["array3d"])


# A reader alone, and inside an import, which looks at /proc/locks once
# before it reads: a lock taken after that look must still be seen.
READERS = {"alone": read_bytes, "inside an import": one_look_at_locks(read_bytes)}


@pytest.mark.slow
@pytest.mark.parametrize("reader", READERS)
def test_a_file_locked_while_a_reader_reads_it_keeps_its_locks(tmp_path, monkeypatch, reader):
    # a connection opened and writing on the file while our reader holds
    # it: the reader's descriptor stays open until the locks are gone, then
    # the next reader closes it
    path = saved_store(tmp_path / "project.db")
    other = str(tmp_path / "other")
    with open(other, "wb") as f:
        f.write(b"other")
    before = len(open_descriptors())
    con = sqlite3.connect(path, isolation_level=None)
    real_read = os.read

    def read_then_lock(fd, n):
        if from_reads(sys._getframe(1)) and not con.in_transaction:
            con.execute("BEGIN IMMEDIATE")
        return real_read(fd, n)
    monkeypatch.setattr(os, "read", read_then_lock)
    assert READERS[reader](path)[:6] == b"SQLite"
    monkeypatch.undo()
    # the connection's descriptor and ours, kept
    assert other_process_write(path) != "granted" and len(open_descriptors()) == before + 2
    con.execute("ROLLBACK")
    assert read_bytes(other) == b"other" and len(open_descriptors()) == before + 1
    assert other_process_write(path) == "granted"
    con.close()
