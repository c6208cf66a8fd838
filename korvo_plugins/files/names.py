"""File names as the readers and writers take them: a str or an
os.PathLike naming one, checked before anything is opened (a number would
be taken as a file descriptor of the process, and closed after use)."""
import contextlib
import os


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
