"""A plain store call (outside an object's save) interrupted at any call or
return inside it: when it raises, its writes are either taken back, or kept
only because the call had already kept them (its last statement released
its savepoint, or committed when it commits alone), or the loss is marked
so that the next commit raises; the file always loads whole, and the store
takes saves and commits again after."""
import shutil
import sqlite3
import sys

import numpy as np
import pytest

from korvo_plugins.projectstore import ProjectStore

from store_support import small_set
from korvo_plugins.ravodov.point import Point

# the call, what it changes (read back from a store on the file), and
# whether it commits its writes itself when nothing else is pending
CALLS = {
    "save_geom": (lambda s: s.save_geom("p", "Moved"), lambda s: s.load_geom("p") == "Moved", False),
    "save_props": (lambda s: s.save_props("p", {"new": {"a": np.arange(3.0)}}, "a"),
                   lambda s: [p[0] for p in s.load_props("p")] == ["new"], False),
    "remove_props": (lambda s: s.remove_props("p", "amp"), lambda s: s.load_props("p") == [], True),
    "create_tables": (lambda s: s.create_tables(), lambda s: s.connect.execute(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table'").fetchone()[0] > 0, True),
}
# with saves pending, the tables exist: create_tables has nothing to write
CASES = [(call, pending) for call in CALLS for pending in (False, True)
         if not (call == "create_tables" and pending)]


class Interrupt:
    """A profile hook raising KeyboardInterrupt at the `at`-th event (a
    call or return, Python's or C's) inside the store's method `method`,
    but for the method's own call and return (the call is over then); it
    counts them in `seen`."""

    def __init__(self, method, at):
        self.code = getattr(ProjectStore, method).__code__
        self.at, self.seen, self.depth = at, 0, 0

    def __call__(self, frame, event, arg):
        if frame.f_code is self.code and event in ("call", "return"):
            self.depth += 1 if event == "call" else -1
            return
        if self.depth:
            self.seen += 1
            if self.seen == self.at:
                raise KeyboardInterrupt("at {}".format(self.at))

    def run(self, call):
        sys.setprofile(self)
        try:
            call()
        # or the error of an undo the interrupt left nothing to undo for
        except (KeyboardInterrupt, sqlite3.OperationalError):
            return True
        finally:
            sys.setprofile(None)
        return False


def committed_file(path, call):
    """The file a case starts from: new for create_tables; else holding the
    point set "p" with its property "amp", committed."""
    store = ProjectStore(file=str(path))
    if call != "create_tables":
        store.create_tables()
        store.save_geom("p", "Point")
        store.save_props("p", {"amp": {"a": np.arange(4.0)}}, "a")
        store.connect.commit()
    store.connect.close()


def holds(store, call):
    """(whether the call's change is in the file, whether "wells" is),
    read through `store` after its commit."""
    objects = [n for n, _ in store.list_objects()]
    return CALLS[call][1](store), "wells" in objects


@pytest.mark.parametrize("call, pending", CASES, ids=lambda v: {True: "pending", False: "alone"}.get(v, v))
def test_an_interrupted_plain_call_leaves_its_writes_undone_kept_or_marked_lost(tmp_path, call, pending):
    alone = CALLS[call][2] and not pending
    template = tmp_path / "template.db"
    committed_file(template, call)
    wells = small_set(Point, "wells", np.zeros((3, 3)), "d", np.arange(3.0))
    at = 0
    while True:
        at += 1
        path = tmp_path / "{}.db".format(at)
        shutil.copyfile(template, path)
        store = ProjectStore(file=str(path))
        if pending:
            wells.save_to_sqlite(store)
        statements = []
        store.connect.set_trace_callback(statements.append)
        hook = Interrupt(call, at)
        raised = hook.run(lambda: CALLS[call][0](store))
        store.connect.set_trace_callback(None)
        # its writes kept by the call's last statement: they stay
        last = statements[-2:] if len(statements) > 1 else ["", ""]
        kept = not raised or (last[1] == "COMMIT" if alone else
                              last[1].startswith("RELEASE") and not last[0].startswith("ROLLBACK"))
        try:
            store.connect.commit()
        except sqlite3.OperationalError as exc:
            assert raised and "the saves since the last commit are lost" in str(exc), str(exc)
            assert str(path) in str(exc), str(exc)
            # nothing since the last commit, which may be the call's own
            assert holds(store, call) == (alone and kept, False), (at, statements[-3:])
        else:
            assert holds(store, call) == (kept, pending), (at, statements[-3:])
        # the store takes saves and commits again
        store.save_geom("later", "Point")
        store.connect.commit()
        assert store.load_geom("later") == "Point"
        store.connect.close()
        if hook.seen < at:
            break
    assert at > 10
