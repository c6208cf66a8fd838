"""Write files so that a failed write leaves nothing behind: the data go to
temporary names beside the targets and are moved onto them only at the end."""
import contextlib
import os
import shutil
import uuid


def _temp_name(path):
    head, tail = os.path.split(os.path.abspath(path))
    return os.path.join(head, ".{}.{}.part".format(tail, uuid.uuid4().hex))


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    else:
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)


@contextlib.contextmanager
def atomic_files(*paths):
    """Yield one temporary path per target; on success each is moved onto its
    target in the order given, on failure all are removed."""
    temps = [_temp_name(path) for path in paths]
    try:
        yield temps
        for temp, path in zip(temps, paths):
            os.replace(temp, path)
    except BaseException:
        for temp in temps:
            _remove(temp)
        raise


@contextlib.contextmanager
def atomic_dir(path):
    """Yield a new temporary folder; on success it takes the place of the
    folder ``path`` (an old one is removed), on failure it is removed."""
    temp = _temp_name(path)
    os.mkdir(temp)
    try:
        yield temp
        if os.path.isdir(path):
            old = _temp_name(path)
            os.replace(path, old)
            os.replace(temp, path)
            _remove(old)
        else:
            os.replace(temp, path)
    except BaseException:
        _remove(temp)
        raise
