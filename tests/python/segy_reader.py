"""segyio, the tests' independent SEG-Y reader, where it is installed (None
elsewhere), and the mark of the tests that read files back with it: they
skip without it, and only they do; and a name segyio, which takes only
UTF-8 names, can open."""
import contextlib
import os

import pytest

try:
    import segyio
except ImportError:
    segyio = None

needs_segyio = pytest.mark.skipif(segyio is None, reason="segyio, the independent SEG-Y reader, is not installed")


def require_segyio():
    """Skips the calling test here, after what it checked so far, when
    segyio is not installed: the reads back that follow need it."""
    if segyio is None:
        pytest.skip("segyio, the independent SEG-Y reader, is not installed")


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
