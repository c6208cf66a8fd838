"""The files readers open, checked before anything is opened: reading a
FIFO, a device or a folder can wait forever, never end or fail late."""
import errno
import os
import stat


def _check_mode(mode, path, what, other_errno):
    if stat.S_ISDIR(mode):
        raise OSError(errno.EISDIR, what + ": a folder", path)
    if not stat.S_ISREG(mode):
        raise OSError(other_errno, what + ": not a regular file", path)


def regular_file(path, what="Cannot read", other_errno=errno.EINVAL):
    """The os.stat of ``path`` (links followed) when it is a regular file;
    IsADirectoryError for a folder, OSError of ``other_errno`` for a FIFO, a
    device or a socket, FileNotFoundError when nothing is there. ``what``
    heads the message."""
    st = os.stat(path)
    _check_mode(st.st_mode, path, what, other_errno)
    return st


def open_regular(name, mode="rb", encoding=None):
    """``name`` opened for reading, once `regular_file` passed; the opened
    file is checked again, so that a FIFO put in its place meanwhile is
    refused rather than waited on."""
    path = os.fspath(name)
    regular_file(path)
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        _check_mode(os.fstat(fd).st_mode, path, "Cannot read", errno.EINVAL)
        os.set_blocking(fd, True)
    except BaseException:
        os.close(fd)
        raise
    return os.fdopen(fd, mode, encoding=encoding)
