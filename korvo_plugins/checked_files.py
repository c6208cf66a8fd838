"""File names as the readers and writers take them, and the files readers
open, checked before anything is opened: a number would be taken as a file
descriptor of the process (and closed after use), and reading a FIFO, a
device or a folder can wait forever, never end or fail late."""
import contextlib
import errno
import os
import stat

from korvo_plugins.held_files import check_not_held


def path_name(name, file_objects=False):
    """``name`` as a text path: a str or an os.PathLike naming one (a file
    object, anything with ``write``, passes unchanged when ``file_objects``);
    TypeError for anything else, numbers and booleans included."""
    if isinstance(name, (str, os.PathLike)):
        path = os.fspath(name)
        if isinstance(path, str):
            return path
    elif file_objects and hasattr(name, "write"):
        return name
    raise TypeError("A file name must be a str or os.PathLike{}, not {}".format(
        " or a file object" if file_objects else "", type(name).__name__))


@contextlib.contextmanager
def utf8_path(path):
    """``path`` as a library that takes only UTF-8 names (segyio) can open
    it: as it is, or, for a POSIX name that is not UTF-8, as the /proc link
    of a descriptor of the file, which is made when missing."""
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        pass
    else:
        yield path
        return
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        yield "/proc/self/fd/{}".format(fd)
    finally:
        os.close(fd)


def check_folder(real, path):
    """FileNotFoundError naming ``path`` (not a name derived from it) when
    the folder that is to hold ``real`` is missing."""
    if not os.path.isdir(os.path.dirname(os.path.abspath(real))):
        raise FileNotFoundError(errno.ENOENT, "No such folder to write into", os.fspath(path))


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


def open_regular(name, mode="rb", encoding=None, errors=None):
    """``name`` opened for reading, once `path_name` and `regular_file`
    passed; the opened file is checked again, so that a FIFO put in its
    place meanwhile is refused rather than waited on. ``encoding`` and
    ``errors`` as open() takes them, for a text mode."""
    path = path_name(name)
    check_not_held(regular_file(path), path, "Cannot read")
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        _check_mode(os.fstat(fd).st_mode, path, "Cannot read", errno.EINVAL)
        os.set_blocking(fd, True)
    except BaseException:
        os.close(fd)
        raise
    return os.fdopen(fd, mode, encoding=encoding, errors=errors)
