"""The store's connection: SQLite's own, its file known to the process as
an open project store (`korvo_plugins.files.open_stores`), which also keeps in
mind a transaction SQLite rolled back by itself, so that the commit says so.

On some failures (a full disk, an I/O error) SQLite rolls the whole
transaction back, every save pending since the last commit with it. The
store's call that meets it says so and tells the connection
(`rolled_back`); a loss met elsewhere (a read inside the transaction)
shows when writes made since the last commit are neither committed nor
pending any more (`total_changes` counts them). Until the holder commits
or closes, `commit()` then raises that the saves since the last commit
are lost and drops whatever was written after the loss, instead of
committing the rest and reporting success; the connection is usable
again after.

While the store saves an object (`saving`), a commit is refused:
made by a signal handler or a callback between the save's store calls, it
would make half of that save durable.

SQLite's own commits outside `commit()` (leaving a ``with`` block, the
one `executescript` makes first) go through `commit()` and `rollback()`,
so that the same holds for them and the connection knows what was
committed.
"""
import sqlite3

from korvo_plugins.files import KnownConnection


def _connect(target, file, timeout):
    """A connection on `target` (a path, or ":memory:"); `file` names the
    project file in messages; `timeout`: seconds a write waits for another
    connection's lock (SQLite's busy timeout)."""
    con = sqlite3.connect(target, timeout=timeout, factory=_StoreConnection)
    con.file = file
    return con


class _StoreConnection(KnownConnection):
    """`connect` of a project store (see the module's text)."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.file = None
        self.lost = None        # why the saves since the last commit are lost
        self.saving = None      # the save under way (the store's `_Save`)
        # the open transaction's, new once it ends (commit(), rollback()):
        # a savepoint made with the mark that is still here still stands
        self.mark = object()
        self._settled = self.total_changes  # as nothing was pending

    def begin(self, mode=""):
        """BEGIN a transaction; `mode` "IMMEDIATE" takes the write lock at
        once, waiting the busy timeout for another writer."""
        self._notice_loss()
        self.execute("BEGIN " + mode)

    def pending(self):
        """Whether writes made since the last commit or rollback are
        pending (a transaction that only read holds none)."""
        return self.total_changes != self._settled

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

    def _notice_loss(self):
        if self.lost is None and not self.in_transaction and \
                self.total_changes != self._settled:
            self.lost = "SQLite rolled the transaction back"

    def commit(self):
        if self.saving is not None:
            raise RuntimeError(
                "Project store {!r}: the save of {!r} is under way on this "
                "thread; a commit made inside it (a signal handler's, a "
                "callback's) is refused, and the save goes on; commit once "
                "it has returned".format(self.file, self.saving.name))
        self._notice_loss()
        reason, self.lost = self.lost, None
        if reason is None:
            super().commit()
        elif self.in_transaction:       # written after the loss: goes too
            super().rollback()
        self._settled = self.total_changes
        self.mark = object()
        if reason is not None:
            raise sqlite3.OperationalError(
                "Project store {!r}: the saves since the last commit are lost "
                "({}); nothing was committed".format(self.file, reason))

    def rollback(self):
        self._notice_loss()
        super().rollback()
        self._settled = self.total_changes
        self.mark = object()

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

    def executescript(self, script):
        """As SQLite's, which commits an open transaction first."""
        if self.in_transaction:
            self.commit()
        return super().executescript(script)
