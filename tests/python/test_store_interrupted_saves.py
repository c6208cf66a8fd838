"""A save interrupted anywhere in its start, its end or its undo, a store
replaced while saves are pending on it, and a save that a signal handler
makes in the middle of another: the host's commit either makes every save
or says they are lost, the file always loads whole, and the store takes
saves again after."""
import sqlite3
import sys

import numpy as np
import pytest

from korvo_plugins.projectstore import ProjectStore, connection, transactions
from korvo_plugins.ravodov.point import Point
from store_support import load_as_host, save_as_host, small_set

# the store's methods a save's start, end and undo run
START_AND_END = ("save_token", "begin_save", "end_save")
UNDO = ("undo_save",)


def point(rows, name="p", broken=False):
    """A point set of `rows` rows; `broken`: its save fails after it wrote
    its vertexes (a property the store cannot keep)."""
    p = small_set(Point, name, np.full((rows, 3), -float(rows)), "amp", np.arange(float(rows)))
    if broken:
        p.add_property("new", array=np.ma.masked_array(np.arange(float(rows))))
        p.set_current_property(prop_name="new")
    return p


def rows_loaded(path, name="p"):
    """The rows of the point set `name` a host loads from `path`."""
    return len(load_as_host(Point(name), path, save=False).vertexes["xyz"])


class Interrupt:
    """A profile hook raising KeyboardInterrupt at the `at`-th call or
    return (Python's or C's) inside the methods named `methods` of the
    store and of its transactions (where an interrupt lands: a function's
    start, a call's end); it counts them in `seen`."""

    def __init__(self, methods, at):
        self.codes = {getattr(part, m).__code__ for m in methods
                      for part in (ProjectStore, transactions.Transactions) if hasattr(part, m)}
        self.at, self.seen, self.depth = at, 0, 0

    def __call__(self, frame, event, arg):
        if event == "call" and frame.f_code in self.codes:
            self.depth += 1
        if self.depth:
            self.seen += 1
            if self.seen == self.at:
                self.depth = 0
                raise KeyboardInterrupt("at {}".format(self.at))
        if event == "return" and frame.f_code in self.codes:
            self.depth -= 1

    def run(self, call):
        """`call()` under the hook; the error it raised, or None."""
        sys.setprofile(self)
        try:
            call()
        except BaseException as exc:    # noqa: B036 - the interrupt is the case
            return exc
        finally:
            sys.setprofile(None)
        return None


def events(methods, save):
    """How many calls and returns a save runs inside `methods`."""
    hook = Interrupt(methods, 0)
    hook.run(save)
    return hook.seen


def host_store(path):
    """The point set "p" of 4 rows committed to `path`, then its host with
    the store open again and "wells" pending in it: (host, store)."""
    save_as_host(point(4), path)
    host = point(10)
    host.set_database(str(path))
    host.open_sqlite()
    point(3, "wells").save_to_sqlite(host.db_sqlite)
    return host, host.db_sqlite


def commit_and_check(host, path, new_rows):
    """Commit; the file then holds either every save (the new "p" of
    `new_rows`, and "wells") or none of them, as the commit says; a later
    save commits."""
    try:
        host.commit_sqlite()
        made = True
    except sqlite3.OperationalError as exc:
        assert "the saves since the last commit are lost" in str(exc) and str(path) in str(exc)
        made = False
    point(2, "later").save_to_sqlite(host.db_sqlite)    # the store takes saves again
    host.commit_sqlite()
    host.close_sqlite()
    assert rows_loaded(path, "later") == 2
    if made:
        assert rows_loaded(path) in (4, new_rows) and rows_loaded(path, "wells") == 3
    else:
        assert rows_loaded(path) == 4
        with pytest.raises(KeyError):
            rows_loaded(path, "wells")


@pytest.mark.parametrize("at", range(1, 151))
def test_an_interrupt_in_a_saves_start_or_end_never_jams_the_store(qapp, tmp_path, at):
    path = tmp_path / "p.db"
    host, _ = host_store(path)
    raised = Interrupt(START_AND_END, at).run(host.save_to_sqlite)
    # or the error of an undo the interrupt left nothing to undo for
    assert raised is None or type(raised) in (KeyboardInterrupt, sqlite3.OperationalError), repr(raised)
    commit_and_check(host, path, 10)


@pytest.mark.parametrize("at", range(1, 21))
def test_a_second_interrupt_in_the_undo_of_a_failed_save_loses_it_whole(qapp, tmp_path, at):
    path = tmp_path / "p.db"
    host, _ = host_store(path)
    broken = point(10, broken=True)
    raised = Interrupt(UNDO, at).run(lambda: broken.save_to_sqlite(host.db_sqlite))
    assert type(raised) is TypeError        # the save's own error goes on
    commit_and_check(host, path, None)


def test_the_start_and_end_and_undo_take_fewer_events_than_the_cases(qapp, tmp_path):
    """The tables above reach every call and return."""
    path = tmp_path / "p.db"
    host, _ = host_store(path)
    assert events(START_AND_END, host.save_to_sqlite) < 150
    broken = point(10, broken=True)
    assert events(UNDO, lambda: broken.save_to_sqlite(host.db_sqlite)) < 20
    host.close_sqlite()


# a host's call that would replace the object's store
REPLACING = {
    "open_sqlite": lambda host: host.open_sqlite(),
    "remove_sqlite_tables": lambda host: host.remove_sqlite_tables(),
}


@pytest.mark.parametrize("call", REPLACING)
def test_a_store_with_saves_pending_is_not_replaced(qapp, tmp_path, call):
    path = tmp_path / "p.db"
    host, store = host_store(path)
    host.save_to_sqlite()
    with pytest.raises(RuntimeError, match=r"the saves of 'wells', 'p' are pending.*commit or close"):
        REPLACING[call](host)
    assert host.db_sqlite is store
    host.commit_sqlite()
    host.close_sqlite()
    assert (rows_loaded(path), rows_loaded(path, "wells")) == (10, 3)
    REPLACING[call](host)        # nothing pending: replaced
    host.close_sqlite()


# the files of the store's transactions: where a handler's save may land
# between two steps of one
MACHINERY = {transactions.__file__, connection.__file__}


class Autosave:
    """A profile hook that, at the `at`-th call or return inside the store's
    transactions (MACHINERY), saves into the same store as a signal handler
    would: another object through its own save, and a record of the object
    under way. Each is done or refused (RuntimeError), in `outcomes`; it
    counts the calls and returns in `seen`."""

    def __init__(self, at, store, name):
        self.at, self.seen, self.outcomes = at, 0, []
        self.store, self.name = store, name

    def __call__(self, frame, event, arg):
        if frame.f_code.co_filename not in MACHINERY:
            return
        self.seen += 1
        if self.seen == self.at:
            for save in (lambda: point(5, "auto").save_to_sqlite(self.store),
                         lambda: self.store.save_cprop(self.name, "amp")):
                try:
                    save()
                    self.outcomes.append("done")
                except RuntimeError as exc:
                    assert "refused" in str(exc)
                    self.outcomes.append("refused")

    def run(self, call):
        sys.setprofile(self)
        try:
            call()
        finally:
            sys.setprofile(None)


@pytest.mark.parametrize("at", range(1, 301))
def test_a_save_a_signal_handler_makes_meanwhile_never_fails_the_save(qapp, tmp_path, at):
    path = tmp_path / "p.db"
    save_as_host(point(4, "first"), path)       # a file with tables
    host = point(10)
    host.set_database(str(path))
    host.open_sqlite()
    hook = Autosave(at, host.db_sqlite, "p")
    hook.run(host.save_to_sqlite)
    assert len(hook.outcomes) == (2 if at <= hook.seen else 0)
    host.commit_sqlite()
    host.close_sqlite()
    assert rows_loaded(path) == 10
    if hook.outcomes[:1] == ["done"]:
        assert rows_loaded(path, "auto") == 5


def test_the_handler_moments_reach_every_step_of_a_save(qapp, tmp_path):
    path = tmp_path / "p.db"
    save_as_host(point(4, "first"), path)
    host = point(10)
    host.set_database(str(path))
    host.open_sqlite()
    hook = Autosave(0, host.db_sqlite, "p")
    hook.run(host.save_to_sqlite)
    assert hook.seen < 300
    host.close_sqlite()
