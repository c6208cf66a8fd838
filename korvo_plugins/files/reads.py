"""The readers' opens and reads: the file a name (see `names`) gives is
checked to be a regular file before it is opened (see `path_kinds`:
reading a FIFO, a device or a folder can wait forever, never end or fail
late) and again once it is open, then read through a descriptor of the
reader's own, closed whatever fails."""
import contextlib
import os

from .descriptor_reads import read_to_end
from .held import check_not_held, close_own
from .names import path_name
from .path_kinds import FILE, check_kind, regular_file

_PIECE = 1 << 22  # bytes read at a time


@contextlib.contextmanager
def opened_regular(name):
    """A descriptor of the regular file ``name``, opened for reading once
    `path_name` and `regular_file` passed, and its os.fstat: (descriptor,
    stat). The opened file is checked again, so that a FIFO put in its
    place meanwhile is refused rather than waited on. A file whose locks
    the process must keep is refused (see `held`); the descriptor is
    the caller's alone (read it with `read_into`, never through a copy of
    it) and is closed by `held.close_own` at the end."""
    path = path_name(name)
    before = regular_file(path)
    check_not_held(before, path, "Cannot read")
    st = None
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        st = os.fstat(fd)
        check_kind(st, FILE, "Cannot read", path)
        if (st.st_dev, st.st_ino) != (before.st_dev, before.st_ino):
            check_not_held(st, path, "Cannot read")  # the path named another file meanwhile
        os.set_blocking(fd, True)
        yield fd, st
    finally:
        if st is None:
            os.close(fd)  # no file to keep locks of is known: fstat failed
        else:
            close_own(fd, st)


def read_into(fd, buffer, hasher=None):
    """Fill ``buffer`` (a writable memoryview of bytes) from the descriptor
    ``fd``, a piece at a time, each piece fed to ``hasher`` when given;
    returns the count of bytes read (fewer at the end of the file)."""
    done = 0
    while done < len(buffer):
        got = os.readv(fd, [buffer[done:done + _PIECE]])
        if not got:
            break
        if hasher is not None:
            hasher.update(buffer[done:done + got])
        done += got
    return done


def read_bytes(name):
    """The content of the regular file ``name`` (see `opened_regular`)."""
    with opened_regular(name) as (fd, st):
        return read_to_end(fd, st.st_size + 1)  # all at once, unless it grew meanwhile


def read_text(name, encoding="utf-8", errors="strict"):
    """The text of the regular file ``name``, decoded (line ends as the
    file has them)."""
    return read_bytes(name).decode(encoding, errors)
