"""Files whose locks the process must keep, known without opening them:
the project stores it has open (`open_stores`) and any other file on which
it holds POSIX locks (another SQLite database in use, say: the kernel lists
such locks in /proc/locks). Closing any descriptor of such a file drops
every POSIX lock the process has there, and replacing it moves it away from
its connection; the exchange-file readers and writers refuse it.

Every other file is free to them, one another's and those the host holds
open included: their own descriptors never count. Should a file a reader
has open become held while it reads (a store opened on it meanwhile), its
descriptor stays open until the file is no longer held, as SQLite's own
file layer keeps a descriptor whose closing would drop another
connection's locks, and a later reader closes it.

/proc/locks lists every POSIX lock of the machine, which may be many
thousands (a server with many SQLite databases): the checks an import or
an export (`one_look_at_locks`) makes before it opens or replaces
anything read it once, when the first of them needs it, and the later ones
take that look. The last check before a reader closes its descriptor, and
before a writer replaces a file, reads it afresh: a lock taken meanwhile
is seen there. The project stores the process opens are known at every
check."""
import contextlib
import errno
import functools
import os
import threading

from . import open_stores
from .descriptor_reads import read_to_end
from .path_kinds import FILE, kind

_LOCKS = "/proc/locks"
# Descriptors of readers kept open as above: [(descriptor, (device, inode))].
_kept = []
_kept_lock = threading.Lock()
# The look at /proc/locks of the import or export running on this thread:
# depth (nested calls share the outermost one's look), locked (None until read).
_look = threading.local()


def held_descriptor(device, inode):
    """A descriptor the process has open on the regular file (``device``,
    ``inode``), or None. Only fstat: nothing is opened on the file (the
    listing's own descriptor is one of /proc). Scans every descriptor: for
    the store's rare write-back hints, not for every file a reader opens."""
    for entry in os.listdir("/proc/self/fd"):
        try:
            st = os.stat(int(entry))
        except (OSError, ValueError):
            continue
        if kind(st) == FILE and (st.st_dev, st.st_ino) == (device, inode):
            return int(entry)
    return None


def _read_locks():
    """The text of /proc/locks, or empty where there is none."""
    try:
        fd = os.open(_LOCKS, os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return b""
    try:
        return read_to_end(fd)
    finally:
        os.close(fd)


def _locked_files(text):
    """The inode numbers of every file the process holds POSIX locks on,
    from the text of /proc/locks ("1: POSIX ADVISORY WRITE pid
    major:minor:inode start end"; waiters' lines hold "->"). The device
    there is the file system's own, which on btrfs subvolumes and some
    overlay mounts is not the st_dev of the file: files are known by inode
    alone, at the price of refusing, rarely, a file of another file system
    whose inode number is that of a locked one."""
    pid, found = str(os.getpid()).encode(), set()
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[1] == b"POSIX" and fields[4] == pid:
            try:
                _major, _minor, inode = fields[5].split(b":")
                found.add(int(inode))
            except ValueError:
                continue
    return found


@contextlib.contextmanager
def _one_look():
    depth = getattr(_look, "depth", 0)
    if depth == 0:
        _look.locked = None
    _look.depth = depth + 1
    try:
        yield
    finally:
        _look.depth = depth
        if depth == 0:
            _look.locked = None


def one_look_at_locks(call):
    """``call`` (an import or export) reading /proc/locks at most once, on
    the first check that needs it (see the module's text)."""
    @functools.wraps(call)
    def looking_once(*args, **kwargs):
        with _one_look():
            return call(*args, **kwargs)
    return looking_once


def _current_locks():
    """`_locked_files` of /proc/locks: read now, or once per import or
    export running on this thread."""
    if not getattr(_look, "depth", 0):
        return _locked_files(_read_locks())
    if _look.locked is None:
        _look.locked = _locked_files(_read_locks())
    return _look.locked


def _fresh_locks():
    """`_locked_files` of /proc/locks read now."""
    return _locked_files(_read_locks())


def _holder(identity, locks=_current_locks):
    """What holds the file ``identity`` (device, inode), in the words of a
    message, or None; ``locks()`` gives the inodes the process holds POSIX
    locks on."""
    if open_stores.is_open(*identity):
        return "as a project store"
    if identity[1] in locks():
        return "with POSIX locks on it (an SQLite database in use)"
    return None


def check_not_held(st, path, what, fresh=False):
    """OSError (EBUSY) headed ``what``, naming ``path``, when the file of
    ``st`` (its os.stat or os.fstat) is one whose locks the process must
    keep: a project store it has open, or a file it holds POSIX locks on
    (with ``fresh``, read now: see the module's text)."""
    holder = _holder((st.st_dev, st.st_ino), _fresh_locks if fresh else _current_locks)
    if holder is not None:
        raise OSError(errno.EBUSY, "{}: the file is open in this process {}, and closing another "
                      "descriptor of it would drop its locks".format(what, holder), path)


def close_own(fd, st):
    """Close the reader's own descriptor ``fd`` of the file of ``st`` (its
    os.fstat), unless that file is now held (see the module's text): then
    the descriptor is kept until it is not. Also closes the descriptors
    kept so far whose files are no longer held."""
    try:
        with _kept_lock:
            kept = _kept + [(fd, (st.st_dev, st.st_ino))]
            del _kept[:]
    except BaseException:
        os.close(fd)  # not even kept: closed as any reader would
        raise
    still, read = [], []

    def locks():    # read afresh, once for all the descriptors
        if not read:
            read.append(_fresh_locks())
        return read[0]
    try:
        while kept:
            fd, identity = kept[-1]
            if _holder(identity, locks) is None:
                kept.pop()
                os.close(fd)
            else:
                still.append(kept.pop())
    finally:
        with _kept_lock:
            _kept.extend(still + kept)  # what is left is closed by a later call
