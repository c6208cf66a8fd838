"""What one call of the store writes, what one save and one load of an
object take in, and when either is committed.

Transactions: nothing a save or removal writes is durable before the
caller's `connect.commit()`, and closing without a commit discards it
(the rollback journal also covers a process killed half-way). A write
transaction starts with SQLite's write lock (BEGIN IMMEDIATE): a short
write of another connection is waited for, up to `busy_timeout` seconds;
past it the error names the file and the object. Each call is atomic by
itself: a call that raises leaves the store as it was before the call,
also inside a larger uncommitted transaction; one that an interrupt
ends before it kept or took back its writes (between its last write and
the release of its savepoint, or its own commit) leaves them lost, and
the next commit says so (`connection`). The one exception is
`remove_props`: the host closes the store right after it without a
commit, so it commits its own removal when nothing else is pending on the
connection; when the caller already has uncommitted writes, or the
object's save is under way, the removal joins them (committing would make
the caller's writes durable behind its back) and lasts with the caller's
commit. `create_tables` likewise commits the empty schema when nothing
else is pending.

One save, one unit: a data object's `save_to_sqlite` makes its fixed
sequence of store calls between `begin_save(token)` and `end_save(token)`,
and calls `undo_save(token)` instead when one of them, or the start or
the end, raised; the token (`save_token(name)`) is made before anything is
recorded, so that an interrupt anywhere finds the undo. The save counts
as failed (`Save.failed`, `connection`) before its undo begins and stays
under way until the undo is complete: an undo cut short loses the saves
since the last commit rather than leave half of one pending. The calls
then share one savepoint, made with the first write: a save that raises
leaves the pending state exactly as before it (the object's last whole
save, every other object's pending save), so the host's next commit never
makes half a save durable. The savepoint copies no array
data: chunks are written to pages that are new, or were free at the last
commit, which SQLite need not keep for a rollback.

A lost transaction: when SQLite rolls the whole transaction back by
itself (a full disk, an I/O error), the call that meets it raises an error
that keeps SQLite's reason, names the file and says what went with it;
when saves of the last commit's transaction were pending, the connection
keeps that in mind and the next `commit()` raises instead of succeeding
(`connection`). What was committed before is untouched. A rollback made
while a call or a save is under way (a signal handler's, a callback's)
ends its transaction alike: its next write raises so rather than begin a
new transaction outside its savepoint.

Nested calls: a save or removal that a signal handler or a callback makes
on the store while another call of it is writing (from before it looks
at the transaction), or while the save of another object is under way
(between its calls too), is refused (RuntimeError) before it touches anything: its rows would
otherwise land between the rows of the call under way, or be undone with
a save that raises. That call goes on and writes what it was given; the value stored
is the one of the call that was not refused. The store calls of the save
under way, keyed by its object's name, join it.

Loads: the reads of one load call are one read transaction (`reading`),
and a data object's whole load, between the store's `begin_load` and
`end_load`, is another (`begin_read`, `end_read`), so that while another
connection saves, a load sees one committed state (the saver waits for
the read to end before it commits).

`Transactions` decides all this for one store: the store makes it on its
connection, which keeps the state of the save under way and the loss, and
goes through it for every call that writes or reads.
"""
import contextlib
import gc
import inspect
import sqlite3
import sys
from contextlib import contextmanager

from korvo_plugins.object_names import stored_name
from korvo_plugins.projectstore.connection import reason_of, restated, running
from korvo_plugins.projectstore.saved_rows import record_saved_rows
from korvo_plugins.projectstore.schema import NEW_FILE_LAYOUT


def _running_caller():
    """The frame of the store method that entered the `atomic` block
    calling this: the nearest caller that is neither a generator nor
    contextlib's, so that it stays on the stack while the block runs."""
    frame = sys._getframe(2)
    while frame.f_code.co_flags & inspect.CO_GENERATOR or \
            frame.f_code.co_filename == contextlib.__file__:
        frame = frame.f_back
    return frame


def _cannot_write(con, name):
    """The head of an error of a write for the object `name` (None: the
    tables) to the store of the connection `con`."""
    return "Project store {!r}: cannot write {}".format(
        con.file, "its tables" if name is None else repr(name))


# Why a write found its transaction gone, rolled back before it ended.
_ROLLED_BACK = "the transaction was rolled back before the write ended"


def _make_savepoint(con, label):
    """SAVEPOINT `label`. A call interrupted while it wrote (a Ctrl-C
    between opening a chunk's blob and its with block) may leave that
    write statement to the garbage collector, caught in a cycle with the
    interrupt's frames; SQLite then refuses the savepoint while it is open.
    Collecting once lets it finish, and the savepoint is made."""
    try:
        con.execute("SAVEPOINT " + label)
    except sqlite3.OperationalError as exc:
        if "statements in progress" not in str(exc):
            raise
        gc.collect()
        con.execute("SAVEPOINT " + label)


class _Savepoint:
    """A savepoint the store made for the writes of the object `name`: its
    SQL `label`; whether it `began` the transaction; whether saves were
    `pending` before it; the `mark` of its transaction (the connection's
    as it was made)."""

    def __init__(self, label, name, began, pending, mark):
        self.label, self.name, self.began = label, name, began
        self.pending, self.mark = pending, mark
        self.writer = None      # a plain call's frame (`unsettled`)


class Save:
    """The save of one object (`save_token`, then `begin_save`), which the
    store's connection keeps while it is under way (`saving`): its stored
    name; its savepoint (`point`), made with its first write; whether it
    `failed` (its caller sets that before it asks for the undo, so that
    the save counts as lost until the undo is complete); whether a
    rollback ended its transaction (`rolled_back`). Slots: setting one
    runs no Python code and takes no memory."""

    __slots__ = ("name", "point", "failed", "rolled_back")

    def __init__(self, name):
        self.name, self.point = name, None
        self.failed = self.rolled_back = False


def save_token(name):
    """The token of a save of the object `name`, recording nothing:
    a caller that makes it before `begin_save(token)` can undo the
    save whatever interrupts it, `begin_save` included."""
    return Save(stored_name(name, "object name"))


class Transactions:
    """The transactions round a store's calls on its connection `connect`,
    which keeps their state (`saving`, `writing`, `unsettled`,
    `read_base`) and the loss."""

    def __init__(self, connect):
        self.connect = connect

    def _save_under_way(self):
        """The save under way, once one found failed and not taken back
        whole is lost (`connection`), or None."""
        self.connect.loss()
        return self.connect.saving

    def _writing_now(self):
        """Whether a call's writes are under way: its caller's frame
        (the connection's `writing`) is on this thread's stack. A call an interrupt ended
        where its own ending could not run is not."""
        return running(self.connect.writing)

    def _admitted(self, what):
        """The save under way that a call writing for the object `what`
        joins (None: none is), or, `what` a save's token, None: a nested
        call is refused (RuntimeError, before it touches anything) while
        another call writes, or while a save is under way that is another
        object's (a save's start joins none)."""
        save = self._save_under_way()
        if self._writing_now() or save is not None and (
                type(what) is Save or what != save.name):
            self._refuse_nested()
        return save

    def _refuse_nested(self):
        raise RuntimeError(
            "Project store {!r}: another call's writes are under way on "
            "this thread; a save or removal nested in them (a signal "
            "handler's, a callback's) is refused, and the call under "
            "way goes on; call again once it has returned".format(
                self.connect.file))

    @contextmanager
    def atomic(self, name=None, committed=False):
        """One call's writes for the object `name`: inside the caller's
        transaction (opened here if none is), undone alone when the call
        raises. Outside a save, the object's `saved_rows` follow them, and
        the call is the connection's `unsettled` one from its savepoint
        until its writes are kept (released; with `committed`, committed by
        the caller) or taken back. The call counts as writing before it
        looks at the transaction, so that a save nested meanwhile (a signal
        handler's) is refused."""
        save = self._admitted(name)
        writer = self.connect.writing = _running_caller()
        try:
            self.connect.note_written(name)
            if save is None:
                point = self._open("store_call", name)
                point.writer = writer
                self.connect.unsettled = point
            else:
                if save.point is None:
                    self._check_not_rolled_back(save)
                    save.point = self._open("object_save", name)
                else:
                    self._check_standing(save.point)
                # what the save wrote before is lost with it, which it says
                point = self._open("store_call", name, save.point.pending)
        except BaseException:
            if self.connect.writing is writer:
                self.connect.writing = None
            raise
        with self._released_or_put_back(point, writer, committed):
            yield
            if save is None and name is not None:
                record_saved_rows(self.connect, name)

    @contextmanager
    def _released_or_put_back(self, point, writer, committed=False):
        """The block's writes from the savepoint `point`: released when it
        returns, put back when it raises, and said to be lost with the
        transaction when that was rolled back meanwhile (an error putting
        back goes on instead of the block's, its loss kept: `_put_back`).
        Released or put back, `point` is settled: not the connection's
        `unsettled` call (unless `committed`: the caller commits next).
        `writer`: the frame its caller marked writing
        (the connection's `writing`), which this ends. A block an interrupt abandoned
        before it began is closed when collected, and changes nothing
        then: another call may be writing by that time."""
        con = self.connect
        try:
            try:
                yield
                standing = self._standing(point)
                if standing:
                    con.execute("RELEASE " + point.label)
            except GeneratorExit:       # abandoned, and collected
                raise
            except BaseException as exc:
                standing = self._put_back(point)
                con.settled(point)
                if not standing:
                    raise self._lost(point, exc) from exc
                raise
            if not committed:
                con.settled(point)
            if not standing:
                raise self._lost(point)
        finally:
            if self.connect.writing is writer:
                self.connect.writing = None

    def _standing(self, point):
        """Whether the transaction of the savepoint `point` is still open:
        SQLite may have rolled it back by itself, or a rollback made
        meanwhile (a signal handler's, a callback's) ended it; a write
        after that would begin a new one, outside the savepoint."""
        con = self.connect
        return con.in_transaction and con.mark is point.mark

    def _check_not_rolled_back(self, save):
        """The error of a lost transaction when a rollback ended the
        transaction of `save` before its first write (`connection`)."""
        if save.rolled_back:
            con = self.connect
            raise self._lost(_Savepoint("object_save", save.name, False,
                                        con.pending() or con.lost is not None,
                                        con.mark))

    def _check_standing(self, point):
        """The error of a lost transaction (`_lost`) when the transaction
        of the savepoint `point` is gone (`_standing`)."""
        if not self._standing(point):
            raise self._lost(point)

    def _open(self, label, name, pending=None):
        """Make the savepoint `label` for writes of `name`, in a write
        transaction begun here when none is open. `pending`: whether saves
        were pending before it (None: whether the connection has writes
        pending)."""
        con = self.connect
        if pending is None:
            pending = con.pending()
        began = not con.in_transaction
        if began:
            self._begin_write(name)
        try:
            _make_savepoint(con, label)
        except BaseException:
            if began:
                con.roll_back_own()
            raise
        return _Savepoint(label, name, began, pending, con.mark)

    def _begin_write(self, name):
        """Begin a transaction holding the write lock, which waits up to
        `busy_timeout` for another writer to finish. A file without pages
        gets its layout with the write that makes its first page (which
        BEGIN IMMEDIATE would make at once): a write as the transaction's
        first statement waits alike."""
        con = self.connect
        try:
            # a file known to hold the tables has pages
            new = not self.connect.schema.known() and \
                not con.execute("PRAGMA page_count").fetchone()[0]
            con.begin("" if new else "IMMEDIATE")
            if new:
                con.execute(NEW_FILE_LAYOUT)
        except sqlite3.Error as exc:
            if con.in_transaction:
                con.roll_back_own()
            code = getattr(exc, "sqlite_errorcode", None)
            if code is None or code & 0xFF != sqlite3.SQLITE_BUSY:
                raise restated(exc, "{}: cannot begin its transaction: {}"
                                .format(_cannot_write(self.connect, name),
                                        reason_of(exc))) from exc
            raise restated(exc, (
                "{}: another connection kept the file locked for writing "
                "past the busy timeout ({:g} s): {}").format(
                    _cannot_write(self.connect, name), self.connect.busy_timeout, exc)
            ) from None

    def _put_back(self, point):
        """Undo the writes since the savepoint `point` (`_undo`). False
        when the transaction was already rolled back (`_standing`). When
        the undo raises, the writes stay pending: the connection keeps in
        mind that they are lost, so that the commit never makes them
        durable."""
        if not self._standing(point):
            return False
        self.connect.schema.forget()        # the tables may go with the writes
        try:
            self._undo(point)
        except BaseException as exc:
            reason = "a failed write of {!r} could not be taken back: " \
                "{}".format(point.name, reason_of(exc))
            self.connect.lose(reason)
            if isinstance(exc, sqlite3.Error):
                raise restated(exc, "{}: {}; the saves since the last commit "
                                "are lost".format(_cannot_write(self.connect, point.name),
                                                  reason)) from exc
            raise
        return True

    def _undo(self, point):
        """Roll back to the savepoint `point` (the whole transaction when
        it began with it)."""
        con = self.connect
        if point.began:
            con.roll_back_own()
        else:
            con.execute("ROLLBACK TO " + point.label)
            con.execute("RELEASE " + point.label)

    def _lost(self, point, exc=None):
        """The error for the writes since the savepoint `point` when its
        transaction was rolled back whole: by SQLite, which met `exc`, or
        before the write ended (None); with saves pending before the
        savepoint, those are lost too, which the connection keeps for the
        commit."""
        if exc is None:
            reason, by = _ROLLED_BACK, ""
        else:
            reason, by = reason_of(exc), "; SQLite rolled back the whole " \
                "transaction"
        self.connect.rolled_back(reason, point.pending)
        return restated(exc, "{}: {}{}{}".format(
            _cannot_write(self.connect, point.name), reason, by,
            ", and with it every save since the last commit (the file "
            "keeps the last commit)" if point.pending else
            " (nothing else was pending)"))

    def begin_save(self, name):
        """Start the save of the object `name` (or of the token
        `save_token` made): its store calls until `end_save` are one unit,
        which `undo_save` takes back whole (see the module's text). Returns
        the token for either. RuntimeError, changing nothing, while another
        save or call writes. A save found failed and not taken back whole
        is lost first (`connection`)."""
        save = name if type(name) is Save else save_token(name)
        self._admitted(save)
        self.connect.saving = save       # the last step: recorded, it is under way
        return save

    def end_save(self, token):
        """End the save `begin_save` started: what it wrote is kept
        (pending the caller's commit), with its object's `saved_rows`. It
        stays under way until all that is done: when this raises, the
        caller's `undo_save` takes it back."""
        save = self._under_way(token)
        if save.point is None:
            self._check_not_rolled_back(save)
        else:
            self._check_standing(save.point)
            writer = self.connect.writing = sys._getframe()
            with self._released_or_put_back(save.point, writer):
                record_saved_rows(self.connect, save.name)
        self.connect.saving = None

    def undo_save(self, token):
        """Take back whole the save `begin_save` started (one of its calls
        raised): the store's pending state is as before `begin_save`. The
        save counts as failed from the first step: should the undo itself
        fail (a second interrupt, no memory), the saves since the last
        commit are lost, and the next commit says so."""
        save = self._under_way(token)
        save.failed = True
        if save.point is not None and not self._put_back(save.point):
            self.connect.rolled_back(_ROLLED_BACK, save.point.pending)
        self.connect.saving = None

    def _under_way(self, token):
        """The save under way, which `token` must be."""
        save = self.connect.saving
        if token is not save or save is None:
            raise RuntimeError("Project store {!r}: {!r} is not the save under "
                               "way".format(self.connect.file, token))
        return save

    def refuse_replacing(self):
        """RuntimeError, naming them, while saves are pending on this store
        (or one is under way): a new store on its file would drop them
        unclosed, and wait out the write lock this one holds for them.
        Nothing once the store is closed."""
        con = self.connect
        try:
            names = con.pending_saves()
        except sqlite3.ProgrammingError:    # closed: nothing is pending
            return
        if names:
            raise RuntimeError(
                "Project store {!r}: the saves of {} are pending (not "
                "committed); a new store on the file would drop them: "
                "commit or close this one first".format(
                    self.connect.file, ", ".join(repr(n) for n in names)))

    @contextmanager
    def reading(self):
        """One read transaction round a load's several statements, so that
        a save committed by another connection meanwhile is seen entirely
        or not at all (inside an open transaction the reads join it)."""
        if self.connect.in_transaction:
            yield
            return
        base = self.begin_read()
        try:
            yield
        finally:
            self.end_read(base)

    def begin_read(self):
        """Open a read transaction of the store's own; returns the count of
        changes as it began, for `end_read` (the store's reader checks it
        too: the connection's `read_base`)."""
        self.connect.begin()
        self.connect.read_base = self.connect.total_changes
        return self.connect.read_base

    def end_read(self, base):
        """End the read `begin_read` opened when nothing was written since
        `base`; writes made meanwhile stay pending for the caller's commit."""
        con = self.connect
        con.read_base = None
        if con.in_transaction and con.total_changes == base:
            con.roll_back_own()          # nothing was written: ends the read

    @contextmanager
    def alone_committed(self, name=None):
        """`atomic`, committed at the end when no transaction was open
        nor a save under way (the removal then joins the save)."""
        con = self.connect
        alone = not con.in_transaction and con.saving is None
        with self.atomic(name, committed=alone):
            yield
        if alone:
            try:
                con.commit()
            except Exception:       # the writes stay pending, or are lost
                con.unsettled = None
                raise
