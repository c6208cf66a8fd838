"""The project store files this process has open, known without looking at
its descriptors: a store's connection is a `KnownConnection`, and its
file counts as open from before SQLite opens it until the connection is
closed. The exchange-file readers and writers refuse such a file (see
`held`).

The host closes a store with ``connect.close()``; a connection dropped
without a close is forgotten once collected (SQLite closes it as it goes;
a lock it still holds until then shows in /proc/locks, which the readers
and writers look at too)."""
import os
import sqlite3
import threading

_open = {}  # (device, inode): count of open connections on that file
_lock = threading.Lock()
# Connections collected without close(), forgotten at the next look: the
# collector may run inside the lock on the same thread.
_collected = []


def file_identity(path):
    """(device, inode) of the file ``path`` names now, or None."""
    try:
        st = os.stat(path)
    except (OSError, TypeError, ValueError):
        return None
    return st.st_dev, st.st_ino


def _count(identities, step):
    for identity in identities:
        count = _open.get(identity, 0) + step
        if count > 0:
            _open[identity] = count
        else:
            _open.pop(identity, None)


def _forget_collected():
    while _collected:
        _count(_collected.pop(), -1)


def _known(path, already):
    """The file ``path`` names now, counted as open unless in ``already``:
    a tuple of its identity, or empty."""
    identity = file_identity(path)
    if identity is None or identity in already:
        return ()
    with _lock:
        _forget_collected()
        _count([identity], 1)
    return (identity,)


def is_open(device, inode):
    """Whether a store of this process has the file (``device``, ``inode``) open."""
    with _lock:
        _forget_collected()
        return (device, inode) in _open


class KnownConnection(sqlite3.Connection):
    """A connection whose file counts as open until it is closed (none for
    an in-memory database)."""

    def __init__(self, database, *args, **kwargs):
        # what the path names before SQLite opens it and after: should it
        # be replaced meanwhile, both count
        self._files = ()  # for __del__, should _known fail
        on_disk = database != ":memory:"
        self._files = _known(database, ()) if on_disk else ()
        try:
            super().__init__(database, *args, **kwargs)
            if on_disk:
                self._files += _known(database, self._files)
        except BaseException:
            self._forget()
            raise

    def _forget(self):
        files, self._files = self._files, ()
        with _lock:
            _count(files, -1)

    def close(self):
        super().close()
        self._forget()

    def __del__(self, collected=_collected):  # the list held: module globals may be gone at exit
        files, self._files = getattr(self, "_files", ()), ()
        if files:
            collected.append(files)

