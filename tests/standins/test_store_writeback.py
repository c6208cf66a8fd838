"""The store's write-back hint: while a large save goes on, the disk is
asked to start writing what the save handed to the file it opened, and to
no other file, through a descriptor SQLite holds: the save opens and
closes none (closing one would drop SQLite's locks on the file); the
native hint checks what it is given."""
import os

import pytest

from korvo_plugins import _storeio
from korvo_plugins.files import held_descriptor
from store_support import TEN_CHUNKS, Chunky, assert_identical, loaded, open_descriptors, store_with_cube

SAVED = TEN_CHUNKS          # ten chunks of Chunky


class Hints(list):
    """(device, inode) of the file each hint went to; the hint numbered
    `fail_at` (from 1) raises instead."""
    fail_at = None
    hint = staticmethod(_storeio.start_writeback)

    def start_writeback(self, fd):
        st = os.fstat(fd)
        self.append((st.st_dev, st.st_ino))
        if len(self) == self.fail_at:
            raise OSError("no more hints")
        return self.hint(fd)


@pytest.fixture
def hints(monkeypatch):
    got = Hints()
    monkeypatch.setattr(_storeio, "start_writeback", got.start_writeback)
    return got


def identity(path):
    st = os.stat(path)
    return st.st_dev, st.st_ino


def save(store, array=SAVED):
    store.save_props("cube", {"p": {"array3d": array}}, "array3d")
    store.connect.commit()


def test_a_large_save_hints_the_file_it_opened_and_opens_no_descriptor(tmp_path, hints):
    path = tmp_path / "p.db"
    store = store_with_cube(path)
    before = open_descriptors()
    save(store)
    assert len(hints) >= 5 and set(hints) == {identity(path)}
    assert open_descriptors() <= before       # it opened none
    assert_identical(store.load_props("cube")[0][1], SAVED)
    store.connect.close()


def test_a_save_within_one_chunk_and_an_in_memory_store_give_no_hint(tmp_path, hints):
    save(store_with_cube(tmp_path / "p.db"), SAVED[:100])
    memory = Chunky()
    save(memory)
    assert hints == []
    assert_identical(memory.load_props("cube")[0][1], SAVED)


def renamed(path, tmp_path):
    os.rename(path, tmp_path / "moved.db")
    return tmp_path / "moved.db"


def replaced(path, tmp_path):
    store_with_cube(tmp_path / "other.db").connect.close()
    os.rename(path, tmp_path / "moved.db")
    os.rename(tmp_path / "other.db", path)
    return tmp_path / "moved.db"


def fifo(path, tmp_path):
    # opening a FIFO to read would wait for a writer: the hint must not
    os.rename(path, tmp_path / "moved.db")
    os.mkfifo(path)
    return tmp_path / "moved.db"


@pytest.mark.parametrize("change", [renamed, replaced, fifo])
def test_a_file_renamed_or_replaced_during_a_save_is_still_the_one_hinted(tmp_path, hints, change):
    path = tmp_path / "p.db"
    store = store_with_cube(path)
    opened = identity(path)
    moved = []

    def moving(parts):
        yield from parts
        moved.append(change(path, tmp_path))

    def chunks(src):
        # SQLite refuses a write transaction on a file moved meanwhile:
        # this moves it once the save is under way, before the first hint
        for i, (size, parts) in enumerate(Chunky._chunks(store, src)):
            yield size, (moving(parts) if i == 0 else parts)
    store._chunks = chunks
    before = open_descriptors()
    save(store)
    assert hints and set(hints) == {opened}
    assert open_descriptors() <= before       # it opened none
    store.connect.close()
    assert_identical(loaded(moved[0], "cube", Chunky), SAVED)


def test_a_save_that_fails_between_hints_writes_nothing(tmp_path, hints):
    path = tmp_path / "p.db"
    store = store_with_cube(path)
    save(store, SAVED[::-1].copy())
    hints.fail_at = len(hints) + 2
    before = open_descriptors()
    with pytest.raises(OSError, match="no more hints"):
        save(store)
    assert open_descriptors() <= before       # it opened none
    assert_identical(store.load_props("cube")[0][1], SAVED[::-1])
    store.connect.close()


def a_file(tmp_path, opened):
    opened.append(os.open(tmp_path / "f", os.O_WRONLY | os.O_CREAT))
    return opened[-1]


def a_pipe(tmp_path, opened):
    opened.extend(os.pipe())
    return opened[-2]


def closed(tmp_path, opened):
    fd = a_file(tmp_path, [])
    os.close(fd)
    return fd


@pytest.mark.parametrize("fd, got", [
    (a_file, True),
    (a_pipe, False),
    (closed, False),
    (lambda tmp_path, opened: -1, ValueError("fd is out of range")),
    (lambda tmp_path, opened: 1 << 31, ValueError("fd is out of range")),
    (lambda tmp_path, opened: 3.0, TypeError("fd must be an int")),
], ids=["a file", "a pipe", "closed", "negative", "beyond int", "float"])
def test_the_native_hint_says_whether_it_was_given_and_refuses_what_is_no_descriptor(tmp_path, fd, got):
    opened = []
    try:
        number = fd(tmp_path, opened)
        if isinstance(got, Exception):
            with pytest.raises(type(got), match=str(got)):
                _storeio.start_writeback(number)
        else:
            assert _storeio.start_writeback(number) is got
        for each in opened:
            os.fstat(each)              # used, still open
    finally:
        for each in opened:
            os.close(each)


def fifo_held(tmp_path, opened):
    os.mkfifo(tmp_path / "f")
    opened.append(os.open(tmp_path / "f", os.O_RDWR))


def file_held(tmp_path, opened):
    a_file(tmp_path, opened)


def file_closed(tmp_path, opened):
    closed(tmp_path, opened)


@pytest.mark.parametrize("make, found", [(file_held, True), (file_closed, False), (fifo_held, False)],
                         ids=["a file held open", "a file closed", "a FIFO held open"])
def test_the_hint_finds_a_descriptor_the_process_holds_on_the_regular_file(tmp_path, make, found):
    opened = []
    try:
        make(tmp_path, opened)
        before = open_descriptors()
        fd = held_descriptor(*identity(tmp_path / "f"))
        assert open_descriptors() <= before
        assert (fd in opened) if found else fd is None
    finally:
        for each in opened:
            os.close(each)
