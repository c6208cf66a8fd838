"""segyio, the tests' independent SEG-Y reader, where it is installed (None
elsewhere), and the mark of the tests that read files back with it: they
skip without it, and only they do."""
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
