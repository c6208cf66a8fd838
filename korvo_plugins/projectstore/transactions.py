"""What one call of the store writes, what one load reads, and when either
is committed.

Transactions: nothing a save or removal writes is durable before the
caller's `connect.commit()`, and closing without a commit discards it
(the rollback journal also covers a process killed half-way). Each call
is atomic by itself: a call that raises leaves the store as it was before
the call, also inside a larger uncommitted transaction. The one exception
is `remove_props`: the host closes the store right after it without a
commit, so it commits its own removal when nothing else is pending on the
connection; when the caller already has uncommitted writes, the removal
joins them (committing would make the caller's writes durable behind its
back) and lasts with the caller's commit. `create_tables` likewise commits
the empty schema when nothing else is pending.

Nested calls: a save or removal that a signal handler or a callback makes
on the store while another call of it is writing is refused (RuntimeError)
before it touches anything: its rows would otherwise land between the rows
of the call under way. That call goes on and writes what it was given; the
value stored is the one of the call that was not refused.

Loads: the reads of one load call are one read transaction, and a data
object's whole load goes between `begin_load(name, required)` (KeyError
when no object of that name was saved, or it has no record of a component
in `required`: the object cannot load without it) and `end_load`, so that
while another connection saves, a load sees one committed state (the saver
waits for the read to end before it commits).
"""
from contextlib import contextmanager


class _Transactions:
    """The store's transactions round its calls (with its `_writing` and
    `_read_base`)."""

    @contextmanager
    def _atomic(self):
        """One call's writes: inside the caller's transaction (opened here
        if none is), undone alone when the call raises."""
        if self._writing:
            raise RuntimeError(
                "Project store {!r}: another call's writes are under way on "
                "this thread; a save or removal nested in them (a signal "
                "handler's, a callback's) is refused, and the call under "
                "way goes on; call again once it has returned".format(
                    self.file))
        con = self.connect
        began = not con.in_transaction
        if began:
            con.execute("BEGIN")
        con.execute("SAVEPOINT store_call")
        self._writing = True
        try:
            try:
                yield
            except BaseException:
                if began:       # nothing else was pending: drop it all
                    con.rollback()
                else:
                    con.execute("ROLLBACK TO store_call")
                    con.execute("RELEASE store_call")
                raise
            con.execute("RELEASE store_call")
        finally:
            self._writing = False

    @contextmanager
    def _reading(self):
        """One read transaction round a load's several statements, so that
        a save committed by another connection meanwhile is seen entirely
        or not at all (inside an open transaction the reads join it)."""
        if self.connect.in_transaction:
            yield
            return
        base = self._begin_read()
        try:
            yield
        finally:
            self._end_read(base)

    def _begin_read(self):
        """Open a read transaction of the store's own; returns the count of
        changes as it began, for `_end_read` (the store's reader checks it
        too: `_read_base`)."""
        self.connect.execute("BEGIN")
        self._read_base = self.connect.total_changes
        return self._read_base

    def _end_read(self, base):
        """End the read `_begin_read` opened when nothing was written since
        `base`; writes made meanwhile stay pending for the caller's commit."""
        self._read_base = None
        con = self.connect
        if con.in_transaction and con.total_changes == base:
            con.rollback()          # nothing was written: ends the read

    def begin_load(self, name, required=()):
        """Start loading the object `name`: its reads until `end_load` are
        one snapshot of the file. KeyError when no object `name` was saved
        here, or it has no record of a component named in `required`
        (checked before the caller changes anything). Returns the token for
        `end_load`."""
        base = None if self.connect.in_transaction else self._begin_read()
        try:
            missing = self._missing_record(name, ("geom",) + tuple(required))
            if missing == "geom":
                raise KeyError("no object {!r} in the project store {!r}"
                               .format(name, self.file))
            if missing is not None:
                raise KeyError("no {!r} record of {!r} in the project store "
                               "{!r}".format(missing, name, self.file))
        except BaseException:
            if base is not None:
                self._end_read(base)
            raise
        return None if base is None else (base,)

    def _missing_record(self, name, components):
        """The first of `components` without a record of `name`, or None."""
        if not self._has_tables():
            return components[0]
        for component in components:
            if self.connect.execute(
                    "SELECT 1 FROM records WHERE name = ? AND component = ?",
                    (name, component)).fetchone() is None:
                return component
        return None

    def end_load(self, token):
        """End what `begin_load` started (also after a failed load). Writes
        made meanwhile stay pending for the caller's commit."""
        if token is not None:
            self._end_read(token[0])

    @contextmanager
    def _alone_committed(self):
        """`_atomic`, committed at the end when no transaction was open."""
        alone = not self.connect.in_transaction
        with self._atomic():
            yield
        if alone:
            self.connect.commit()
