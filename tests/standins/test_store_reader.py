"""The project store's own chunk reader (korvo_plugins._storeio): it uses
the one SQLite library of the process, reads what the store's connection
reads or leaves the load to that connection (uncommitted writes of the
caller, a file renamed or replaced since it was opened, a writer waiting
to commit, a file in WAL mode, an in-memory store), and refuses a plan that
does not fit the buffer it is given."""
import os
import sqlite3
import subprocess
import threading
import time
from contextlib import contextmanager

import numpy as np
import pytest

from korvo_plugins import _storeio
from store_support import TEN_CHUNKS, Chunky, assert_identical, saved_store

SAVED, OTHER = TEN_CHUNKS, TEN_CHUNKS * -2.0


class DirectChunky(Chunky):
    direct_from = 0             # every array may take the reader


@pytest.fixture
def reads(monkeypatch):
    """What the reader gave, call by call (None: it read everything)."""
    got, read_chunks = [], _storeio.read_chunks

    def spy(*args):
        got.append(read_chunks(*args))
        return got[-1]
    monkeypatch.setattr(_storeio, "read_chunks", spy)
    return got


def loaded(store):
    return store.load_props("cube")[0][1]


@pytest.mark.slow
def test_the_reader_uses_the_sqlite_library_of_pythons_sqlite3():
    # a second SQLite in the process would drop the other's file locks
    with open("/proc/self/maps") as f:
        libraries = {line.split()[-1] for line in f if "libsqlite3" in line}
    assert len(libraries) == 1, libraries
    symbols = subprocess.run(["nm", "-D", "--defined-only", _storeio.__file__], capture_output=True, text=True,
                             check=True).stdout
    assert "sqlite3_" not in symbols


def test_a_load_on_a_store_just_opened_takes_the_reader(tmp_path, reads):
    store = DirectChunky(file=saved_store(tmp_path / "p.db"))
    assert_identical(loaded(store), SAVED)
    assert reads == [None]
    store.connect.close()


def test_chunk_rows_of_negative_rowids_take_the_reader(tmp_path, reads):
    path = saved_store(tmp_path / "p.db")
    con = sqlite3.connect(path)
    con.execute("UPDATE chunks SET rowid = -rowid")
    con.commit()
    con.close()
    store = DirectChunky(file=path)
    assert_identical(loaded(store), SAVED)
    assert reads == [None]
    store.connect.close()


def test_writes_the_caller_has_not_committed_load_through_the_connection(tmp_path, reads):
    store = DirectChunky(file=saved_store(tmp_path / "p.db"))
    store.save_props("cube", {"p": {"array3d": OTHER}}, "array3d")
    assert_identical(loaded(store), OTHER)
    assert reads == []
    store.connect.rollback()
    assert_identical(loaded(store), SAVED)
    assert reads == [None]
    store.connect.close()


def renamed(path, tmp_path):
    os.rename(path, str(tmp_path / "moved.db"))


def replaced(path, tmp_path):
    other = saved_store(tmp_path / "other.db", OTHER)
    os.rename(path, str(tmp_path / "moved.db"))
    os.rename(other, path)


@pytest.mark.parametrize("change", [renamed, replaced])
def test_a_file_renamed_or_replaced_since_it_was_opened_loads_what_was_opened(tmp_path, reads, change):
    path = saved_store(tmp_path / "p.db")
    store = DirectChunky(file=path)
    change(path, tmp_path)
    assert_identical(loaded(store), SAVED)
    assert len(reads) == 1 and type(reads[0]) is str      # the reader gave up
    store.connect.close()


@contextmanager
def writer_waiting(path, store):
    """A writer of `path` waiting to commit behind the load `store` began:
    no new reader gets a shared lock meanwhile. Afterwards the load ends
    and the writer's commit must go through."""
    writer = sqlite3.connect(path, timeout=60, isolation_level=None, check_same_thread=False)
    writer.execute("BEGIN IMMEDIATE")
    writer.execute("UPDATE props SET to_object = 1")
    token = store.begin_load("cube")            # its shared lock holds the commit back
    committer = threading.Thread(target=writer.execute, args=("COMMIT",))
    committer.start()
    probe = sqlite3.connect(path, timeout=0)
    deadline = time.monotonic() + 30
    try:
        while time.monotonic() < deadline:     # until the writer waits: no new reader gets in
            probe.execute("SELECT count(*) FROM props").fetchone()
    except sqlite3.OperationalError:
        pass
    probe.close()
    yield
    store.end_load(token)
    committer.join(60)
    assert not committer.is_alive()
    assert writer.execute("SELECT to_object FROM props").fetchone() == (1,)
    writer.close()


def test_a_writer_waiting_to_commit_makes_the_reader_give_up_not_wait(tmp_path, reads):
    path = saved_store(tmp_path / "p.db")
    store = DirectChunky(file=path)
    with writer_waiting(path, store):
        assert_identical(loaded(store), SAVED)
        assert len(reads) == 1 and type(reads[0]) is str
    store.connect.close()


def test_threads_left_without_a_chunk_open_no_connection(tmp_path):
    # a connection opened for nothing could only fail the read (here: the
    # waiting writer keeps every new reader out)
    path = saved_store(tmp_path / "p.db")
    store = DirectChunky(file=path)
    st = os.stat(path)
    with writer_waiting(path, store):
        assert _storeio.read_chunks(os.fsencode(path), (st.st_dev, st.st_ino), np.empty(8, np.uint8), [],
                                    4, 4096) is None
    store.connect.close()


def test_a_file_in_wal_mode_loads_through_the_connection(tmp_path, reads):
    path = saved_store(tmp_path / "p.db")
    con = sqlite3.connect(path)
    assert con.execute("PRAGMA journal_mode = WAL").fetchone() == ("wal",)
    con.close()
    store = DirectChunky(file=path)
    assert_identical(loaded(store), SAVED)
    assert reads == []
    store.connect.close()


def test_an_in_memory_store_loads_through_its_connection(reads):
    store = DirectChunky()
    store.save_props("cube", {"p": {"array3d": SAVED}}, "array3d")
    store.connect.commit()
    assert_identical(loaded(store), SAVED)
    assert reads == []


@pytest.mark.parametrize("dst, plan, error, text", [
    (np.empty(10, np.uint8), [(1, 5, 6, None)], ValueError, "size is out of range"),
    (np.empty(10, np.uint8), [(1, 11, 0, None)], ValueError, "offset is out of range"),
    (np.empty(10, np.uint8), [(1, -1, 2, None)], ValueError, "offset is out of range"),
    (np.empty(10, np.uint8), [(1, 0, 2, 1 << 64)], ValueError, "checksum is out of range"),
    (np.empty(10, np.uint8), [(1 << 63, 0, 2, None)], ValueError, "rowid is out of range"),
    (np.empty(10, np.uint8), [(1, 0, 2.0, None)], TypeError, "size must be an int"),
    (np.empty(10, np.uint8), [(1, 0, 2)], ValueError, "a chunk is"),
    (np.empty((2, 5), np.uint8), [], ValueError, "contiguous buffer of bytes"),
    (np.empty(20, np.uint8)[::2], [], ValueError, "contiguous buffer of bytes"),
    (bytes(10), [], BufferError, "not writable"),
], ids=["past the end", "offset past the end", "negative offset", "checksum beyond 64 bits", "rowid beyond 64 bits", "float size",
        "three items", "2-D", "strided", "read-only"])
def test_the_reader_refuses_a_plan_that_does_not_fit_its_buffer(tmp_path, dst, plan, error, text):
    path = saved_store(tmp_path / "p.db")
    st = os.stat(path)
    with pytest.raises(error, match=text):
        _storeio.read_chunks(os.fsencode(path), (st.st_dev, st.st_ino), dst, plan, 2, 4096)
