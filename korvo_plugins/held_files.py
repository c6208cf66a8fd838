"""Files the process holds open, found without opening them: closing any
further descriptor of a file SQLite holds drops every POSIX lock the
process has on it, and replacing it moves it away from its connection."""
import contextlib
import errno
import os
import stat
import threading

_SCANS = 100  # a path other threads keep replacing is looked at again, this often at most
_own_temps = set()  # (device, inode) of temporary files our writers are filling
# Held while a temporary file is made and entered, and while a scan counts
# descriptors: no scan sees one of ours before it is known. Reentrant: a
# signal handler may write while its thread scans.
_own_temps_lock = threading.RLock()


def held_descriptor(device, inode):
    """A descriptor the process has open on the regular file (``device``,
    ``inode``), or None. Only fstat: nothing is opened on the file (the
    listing's own descriptor is one of /proc)."""
    for entry in os.listdir("/proc/self/fd"):
        try:
            st = os.stat(int(entry))
        except (OSError, ValueError):
            continue
        if stat.S_ISREG(st.st_mode) and (st.st_dev, st.st_ino) == (device, inode):
            return int(entry)
    return None


@contextlib.contextmanager
def own_temp(path):
    """Creates the empty file ``path`` and, until the block ends, counts it
    as a temporary file of ours: descriptors on it are the writer's, never a
    holder of a file it will replace (the inode may be one freed by that
    file, replaced meanwhile by another thread)."""
    with _own_temps_lock:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        try:
            st = os.fstat(fd)
        finally:
            os.close(fd)
        identity = (st.st_dev, st.st_ino)
        _own_temps.add(identity)
    try:
        yield
    finally:
        with _own_temps_lock:
            _own_temps.discard(identity)


def _same_file_state(a, b):
    return (a.st_dev, a.st_ino, a.st_ctime_ns) == (b.st_dev, b.st_ino, b.st_ctime_ns)


def check_not_held(st, path, what):
    """OSError (EBUSY) headed ``what`` when the process already has a
    descriptor open on the file ``path`` names (a project store's SQLite
    connection, say). ``st`` is the caller's os.stat of ``path``.

    Another thread may replace that file meanwhile, and a file it then
    opens may get the freed inode number: a descriptor found on the inode
    counts only when ``path`` still names the same file, unchanged, after
    the scan, and never when the inode is a temporary file of our writers.
    Otherwise what ``path`` names now is scanned for, up to `_SCANS` times,
    then refused as held."""
    for _ in range(_SCANS):
        with _own_temps_lock:
            ours = (st.st_dev, st.st_ino) in _own_temps
            if not ours and held_descriptor(st.st_dev, st.st_ino) is None:
                return
        try:
            now = os.stat(path)
        except FileNotFoundError:
            return  # removed meanwhile: nothing there is held
        if not ours and _same_file_state(now, st):
            break
        st = now
    raise OSError(errno.EBUSY, what + ": the file is open in this process (a project store, say), and "
                  "closing another descriptor of it would drop its locks", path)
