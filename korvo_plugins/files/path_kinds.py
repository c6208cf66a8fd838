"""What a path holds, checked before anything is opened there."""
import errno
import os
import stat


def check_folder(real, path):
    """FileNotFoundError naming ``path`` (not a name derived from it) when
    the folder that is to hold ``real`` is missing."""
    if not os.path.isdir(os.path.dirname(os.path.abspath(real))):
        raise FileNotFoundError(errno.ENOENT, "No such folder to write into", os.fspath(path))


def check_mode(mode, path, what, other_errno):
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
    check_mode(st.st_mode, path, what, other_errno)
    return st
