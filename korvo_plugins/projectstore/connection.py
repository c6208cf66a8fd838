"""The store's connection: SQLite's own, its file known to the process as
an open project store (`korvo_plugins.files.open_stores`), which also keeps in
mind what became of the saves since the last commit, so that the commit
tells the truth about what the file holds.

The saves since the last commit are lost (`loss`, the one decision of
it) when SQLite rolled the whole transaction back by itself (a full disk,
an I/O error: the store's call that meets it says so, `rolled_back`; met
elsewhere, it shows when writes made since the last commit are neither
committed nor pending any more: `total_changes` counts them), when a
rollback was made while a save was under way with writes pending, and
when a save failed and was not taken back whole (`Save.failed`, set by
the save's caller before it asks for the undo, and cleared with the save
only once the undo is complete), and when a store call made outside a
save was interrupted before its writes were kept or taken back
(`unsettled`, found once the call has left the stack). Until the holder
commits or closes,
`commit()` then raises that the saves since the last commit are lost and
drops whatever was written after the loss, instead of committing the rest
and reporting success; the connection is usable again after.

While the store saves an object (`saving`), a commit is refused: made by
a signal handler or a callback between the save's store calls, it would
make half of that save durable. So is a change to autocommit inside a
save (`isolation_level` None, or `autocommit` True), which SQLite would
commit at once; between saves such a change commits through `commit()`.

A commit that fails at COMMIT itself (interrupted, a full disk) may have
made the transaction durable or not: each commit also writes a new stamp
into the file's header (`PRAGMA user_version`), and the stamp the file
holds after the failure says which, unless another connection committed
meanwhile (then the error says the outcome is unknown). A commit that
returns made every save since the last one.

SQLite's own commits outside `commit()` (leaving a ``with`` block, the
one `executescript` makes first) go through `commit()` and `rollback()`,
so that the same holds for them and the connection knows what was
committed.
"""
import sqlite3
import sys

from korvo_plugins.files import KnownConnection
from korvo_plugins.projectstore.schema import Schema

# The stamp a commit writes is this one's successor in the header's
# user_version (a signed 32-bit integer), kept positive.
_STAMP_MODULUS = 1 << 31


def open_connection(target, file, timeout):
    """A connection on `target` (a path, or ":memory:"); `file` names the
    project file in messages; `timeout`: seconds a write waits for another
    connection's lock (SQLite's busy timeout)."""
    con = sqlite3.connect(target, timeout=timeout, factory=_StoreConnection)
    con.file, con.busy_timeout = file, timeout
    return con


def running(frame):
    """Whether `frame` is on this thread's stack (its function has not
    returned nor been left by an exception)."""
    here = sys._getframe(1)
    while here is not None:
        if here is frame:
            return True
        here = here.f_back
    return False


def reason_of(exc):
    """What an error says, or its class's name when it says nothing (an
    SQLite out of memory, a MemoryError)."""
    return str(exc) or type(exc).__name__


def restated(exc, text):
    """An error of `exc`'s class (and SQLite error code) saying `text`."""
    if not isinstance(exc, sqlite3.Error):
        return sqlite3.OperationalError(text)
    if type(exc) is sqlite3.Error:      # Error itself takes no code
        return sqlite3.DatabaseError(text)
    new = type(exc)(text)
    for code in ("sqlite_errorcode", "sqlite_errorname"):
        if hasattr(exc, code):
            setattr(new, code, getattr(exc, code))
    return new


class _StoreConnection(KnownConnection):
    """`connect` of a project store (see the module's text)."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.file = None
        self.busy_timeout = None
        self.lost = None        # why the saves since the last commit are lost
        self.saving = None      # the save under way (`transactions.Save`)
        self.writing = None     # the frame of the store's call writing
        # the savepoint of a plain call (outside a save) whose writes are
        # neither kept nor taken back yet; its `writer` frame runs the call
        self.unsettled = None
        self.written = []       # objects written since the last commit
        self.read_base = None   # total_changes as a read of the store's began
        # the open transaction's, new as one begins (`begin`) and once it
        # ends (commit(), rollback()): a savepoint made with the mark that
        # is still here still stands
        self.mark = object()
        self._settled = self.total_changes  # as nothing was pending
        self.schema = Schema(self)

    def begin(self, mode=""):
        """BEGIN a transaction; `mode` "IMMEDIATE" takes the write lock at
        once, waiting the busy timeout for another writer."""
        self._notice_rollback()
        self.execute("BEGIN " + mode)
        self.mark = object()

    def pending(self):
        """Whether writes made since the last commit or rollback are
        pending (a transaction that only read holds none)."""
        return self.total_changes != self._settled

    def note_written(self, name):
        """`name` (None: the tables) is written before the next commit."""
        if name not in self.written:
            self.written.append(name)

    def pending_saves(self):
        """The names of the objects written since the last commit whose
        writes are still pending (empty when nothing is)."""
        if not self.pending() and self.saving is None:
            return []
        names = [n for n in self.written if n is not None]
        if self.saving is not None and self.saving.name not in names:
            names.append(self.saving.name)
        return names

    def lose(self, reason):
        """Keep in mind that the saves since the last commit are lost."""
        if self.lost is None:
            self.lost = reason

    def rolled_back(self, reason, pending):
        """The transaction was rolled back whole (`reason`): with saves
        `pending` before the call that met it, those are lost, which the
        commit will say; so are writes that began a new transaction since
        (the rest of a call whose transaction a rollback ended meanwhile);
        else nothing the holder saved is."""
        if pending or self.in_transaction:
            self.lose(reason)
        else:
            self._settled = self.total_changes

    def loss(self):
        """Why the saves since the last commit are lost, or None: the one
        decision of it (see the module's text). A save found failed and
        not taken back whole ends here, lost."""
        save = self.saving
        if save is not None and save.failed:
            self.lose("the failed save of {!r} could not be taken back "
                      "whole".format(save.name))
            self.saving = None
        call = self.unsettled
        if call is not None and not running(call.writer):
            self.lose("a call writing {} was interrupted before its writes "
                      "were kept or taken back".format(
                          "the tables" if call.name is None
                          else repr(call.name)))
            self.unsettled = None
        self._notice_rollback()
        return self.lost

    def settled(self, point):
        """The plain call of the savepoint `point` kept its writes or took
        them back: it is not `unsettled` any more."""
        if self.unsettled is point:
            self.unsettled = None

    def _notice_rollback(self):
        """Keep in mind a transaction SQLite rolled back by itself."""
        if self.lost is None and not self.in_transaction and \
                self.total_changes != self._settled:
            self.lost = "SQLite rolled the transaction back"

    def _refuse_in_save(self, what):
        save = self.saving
        if save is not None and not save.failed:
            raise RuntimeError(
                "Project store {!r}: the save of {!r} is under way on this "
                "thread; {} made inside it (a signal handler's, a "
                "callback's) is refused, and the save goes on; {} once it "
                "has returned".format(self.file, save.name, what,
                                      "commit" if what == "a commit" else
                                      "do it"))

    def commit(self):
        self._refuse_in_save("a commit")
        reason = self.loss()
        error = None
        made = False
        try:
            if reason is None:
                error = self._commit_stamped()
                made = error is None
            elif self.in_transaction:   # written after the loss: goes too
                super().rollback()
        finally:
            if not self.in_transaction:
                self._settle(made=made)
        if reason is not None:
            error = "the saves since the last commit are lost ({}); nothing " \
                "was committed".format(reason)
        if error is not None:
            raise sqlite3.OperationalError("Project store {!r}: {}".format(
                self.file, error))

    def _settle(self, keep_loss=False, made=False):
        """The transaction ended, `made` (committed) or not: nothing is
        pending, nor lost unless `keep_loss` (a rollback keeps a loss for
        the next commit)."""
        self.schema.ended(made)
        if not keep_loss:
            self.lost = None
        self.unsettled = None
        self.written = []
        self._settled = self.total_changes
        self.mark = object()

    def _stamp(self):
        return self.execute("PRAGMA user_version").fetchone()[0]

    def _commit_stamped(self):
        """COMMIT, with a new stamp in the header when writes are pending,
        so that a COMMIT that fails says whether it was made. Returns None
        when the file holds every save, else what the commit did."""
        if not (self.in_transaction and self.pending()):
            super().commit()
            return None
        stage = "stamp the commit"
        try:
            stamp = (self._stamp() + 1) % _STAMP_MODULUS
            self.execute("PRAGMA user_version = {:d}".format(stamp))
            seen = self.execute("PRAGMA data_version").fetchone()[0]
            stage = "commit"
            super().commit()
        except sqlite3.Error as exc:
            if self.in_transaction:     # nothing ended: the saves stay
                raise restated(exc, (
                    "Project store {!r}: cannot {}: {}; the saves since the "
                    "last commit stay pending").format(
                        self.file, stage, reason_of(exc))) from exc
            made = False if stage != "commit" else self._made(stamp, seen)
            if made:
                return None             # the file holds every save
            if made is None:
                return ("the commit failed ({}), and whether the file holds "
                        "the saves since the last commit is unknown: another "
                        "connection committed meanwhile".format(reason_of(exc)))
            return ("the saves since the last commit are lost ({} failed: "
                    "{}); nothing was committed".format(stage, reason_of(exc)))
        return None

    def _made(self, stamp, seen):
        """Whether the COMMIT that failed was made (the file holds `stamp`),
        or None when that cannot be told: another connection committed
        since `seen` (data_version), or the header cannot be read."""
        try:
            if self.execute("PRAGMA data_version").fetchone()[0] != seen:
                return None
            return self._stamp() == stamp
        except sqlite3.Error:
            return None

    def rollback(self):
        """As SQLite's. Made while a save is under way (a signal handler's,
        a callback's), it ends that save (its next call raises), and with
        saves pending before it those since the last commit are lost."""
        save = self.saving
        if save is not None and not save.failed:
            save.rolled_back = True
            # pending before the save: its own writes it says lost itself
            if self.pending() if save.point is None else save.point.pending:
                self.lose("the transaction was rolled back while the save "
                          "of {!r} was under way".format(save.name))
        self.roll_back_own()

    def roll_back_own(self):
        """The store's own rollback (a read it ends, a write it undoes)."""
        self._notice_rollback()
        super().rollback()
        self._settle(keep_loss=True)

    def _to_autocommit(self):
        """SQLite commits an open transaction at once as the connection
        turns to autocommit: refused inside a save, and made through
        `commit()` between saves."""
        if self.in_transaction:
            self._refuse_in_save("a change to autocommit")
            self.commit()

    @property
    def isolation_level(self):
        return sqlite3.Connection.isolation_level.__get__(self)

    @isolation_level.setter
    def isolation_level(self, value):
        if value is None:
            self._to_autocommit()
        sqlite3.Connection.isolation_level.__set__(self, value)

    if hasattr(sqlite3.Connection, "autocommit"):   # Python 3.12 and later
        @property
        def autocommit(self):
            return sqlite3.Connection.autocommit.__get__(self)

        @autocommit.setter
        def autocommit(self, value):
            if value is True:
                self._to_autocommit()
            sqlite3.Connection.autocommit.__set__(self, value)

    def __exit__(self, exc_type, exc, tb):
        """As SQLite's: commit when the block returned (a commit that
        fails rolls back), roll back when it raised."""
        if exc_type is not None:
            self.rollback()
            return False
        try:
            self.commit()
        except sqlite3.Error:
            if self.in_transaction:
                self.rollback()
            raise
        return False

    def close(self):
        """As SQLite's; what the connection knew of the file goes with it."""
        super().close()
        self.schema.forget(made_or_not=True)

    def executescript(self, script):
        """As SQLite's, which commits an open transaction first."""
        if self.in_transaction:
            self.commit()
        return super().executescript(script)
