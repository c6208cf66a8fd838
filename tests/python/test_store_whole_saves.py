"""One save_to_sqlite is one unit of the store: a save that raises part-way
(a value the store cannot keep, met after some components were written)
leaves the store's pending state as it was, so that the host's next
commit keeps the object's last whole save and every other object saved
in the same transaction; a save nested in another's (a signal handler's)
is refused, the outer one writing whole; a rollback made meanwhile loses
the save and those pending, and the commit says so."""
import signal
import sqlite3

import numpy as np
import pytest

import cube_fixtures
from gsurface_support import depth_grid, laid_surface, sidx
from hostile_support import state
from korvo_plugins.dezirezo.survey import Survey
from korvo_plugins.gogsurf.surface import Gsurface
from korvo_plugins.projectstore import ProjectStore
from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.zedirid.label import Label
from store_support import load_as_host, save_as_host, small_set
from survey_support import make_survey


def masked(values):
    return np.ma.masked_array(values, mask=np.zeros(values.shape, bool))


def cube(il_count=11, broken=False):
    c = cube_fixtures.make_cube(name="c", vidx=cube_fixtures.make_vidx(il=(100, 2, il_count)))
    if broken:      # the new volume index and section numbers are written before the properties
        c.prop["vel"]["array3d"] = masked(c.prop["vel"]["array3d"])
    return c


def point(rows=4, broken=False):
    p = small_set(Point, "p", np.full((rows, 3), -float(rows)), "amp", np.arange(float(rows)))
    if broken:      # vertexes and current property are written before the properties
        p.add_property("new", array=masked(np.arange(float(rows))))
        p.set_current_property(prop_name="new")
    return p


def surface(il_count=4, broken=False):
    record = sidx(il_amnt=il_count)
    s = laid_surface(make_survey(), "s", record, depth_grid((il_count, 5)))
    if broken:      # the properties are written before the style, the grid after it
        s.surf_style = {"color": object()}
    return s


def label(rows=3, broken=False):
    lab = small_set(Label, "l", np.full((rows, 3), -float(rows)), texts=["t{}".format(i) for i in range(rows)])
    if broken:      # vertexes and texts are written before the text style
        lab.set_text_style({"color": object()})
    return lab


def survey(broken=False):
    s = cube_fixtures.cube_survey(name="v")
    if broken:      # its type is written before its geometry record
        s.geometry["note"] = object()
    return s


def fresh_cube():
    return cube_fixtures.with_survey(Cube("c"))


# kind: (its last whole save, or None: never saved; the save that raises; an object to load it into)
KINDS = {
    "cube": (cube, lambda: cube(6, broken=True), fresh_cube),
    "point": (point, lambda: point(10, broken=True), lambda: Point("p")),
    "surface": (surface, lambda: surface(6, broken=True), lambda: cube_fixtures.with_survey(Gsurface("s"))),
    "label": (label, lambda: label(5, broken=True), lambda: Label("l")),
    "new survey": (None, lambda: survey(broken=True), lambda: Survey("v")),
}


def loaded(make, path):
    """state() of what `make()` loads from `path`, or "absent"."""
    dob = make()
    dob.set_database(str(path))
    dob.open_sqlite()
    try:
        dob.load_from_sqlite(save=False)
    except KeyError:
        return "absent"
    finally:
        dob.close_sqlite()
    del dob.db_sqlite, dob.db_sqlite_file
    return state(dob)


@pytest.mark.parametrize("kind", KINDS)
def test_a_save_raising_part_way_leaves_the_last_whole_save_and_the_others(qapp, tmp_path, kind):
    last, broken, fresh = KINDS[kind]
    path = tmp_path / "project.db"
    if last is not None:
        save_as_host(last(), path)
    want = loaded(fresh, path)
    neighbour = small_set(Point, "neighbour", np.arange(6.0).reshape(2, 3))
    dob = broken()
    dob.set_database(str(path))
    dob.open_sqlite()
    dob.create_sqlite_tables()
    neighbour.save_to_sqlite(dob.db_sqlite)         # earlier in the same transaction
    with pytest.raises(TypeError, match="cannot store"):
        dob.save_to_sqlite()
    dob.commit_sqlite()
    names = [n for n, _ in dob.db_sqlite.list_objects()]
    dob.close_sqlite()
    assert loaded(fresh, path) == want
    assert names == sorted(["neighbour"] + ([] if want == "absent" else [dob.name]))
    back = load_as_host(Point("neighbour"), path, False)
    assert np.array_equal(back.vertexes["xyz"], neighbour.vertexes["xyz"])


class CannotTakeBack(ProjectStore):
    """A store whose undo of a failed write fails in its turn (SQLite
    refused the rollback to the savepoint `refused`); its chunks of eight
    bytes fail from the fourth, when `failing`."""
    refused = "object_save"
    chunk_size = 8
    failing = False

    def __init__(self, file=None):
        super().__init__(file)
        undo = self.transactions._undo

        def refusing(point):
            if point.label == self.refused:
                raise OSError("the rollback to the savepoint failed")
            return undo(point)
        self.transactions._undo = refusing

    def _chunks(self, src):
        for i, chunk in enumerate(super()._chunks(src)):
            if self.failing and i == 3:
                raise OSError("disk gone")
            yield chunk


def fails_inside_its_save(store):
    with pytest.raises(TypeError, match="cannot store"):
        point(10, broken=True).save_to_sqlite(store)


def fails_alone(store):
    store.save_cprop("p", "amp")                    # pending before it
    store.failing = True
    with pytest.raises(OSError, match="the rollback to the savepoint failed"):
        store.save_props("p", {"amp": {"array3d": np.arange(10.0)}}, "array3d")


# the savepoint whose rollback fails, and a write that fails and leaves writes to undo there
FAILED_WRITES = {"a save": ("object_save", fails_inside_its_save), "a store call": ("store_call", fails_alone)}


@pytest.mark.parametrize("what", FAILED_WRITES)
def test_a_failed_write_that_cannot_be_taken_back_is_never_committed(qapp, tmp_path, what):
    refused, fails = FAILED_WRITES[what]
    path = tmp_path / "project.db"
    save_as_host(point(), path)
    want = loaded(lambda: Point("p"), path)
    store = CannotTakeBack(file=str(path))
    store.refused = refused
    fails(store)
    with pytest.raises(Exception, match="could not be taken back"):
        store.connect.commit()
    store.connect.close()
    assert loaded(lambda: Point("p"), path) == want


def test_a_store_handed_in_that_offers_no_save_unit_gets_the_calls_alone(qapp, tmp_path):
    store = ProjectStore(file=str(tmp_path / "project.db"))
    store.create_tables()
    plain = type("PlainStore", (), {op: getattr(store, op) for op in
                                    ("save_atom", "save_geom", "save_cprop", "save_vtx", "save_props")})()
    point().save_to_sqlite(plain)
    store.connect.commit()
    assert [r[0] for r in store.load_props("p")] == ["amp"]
    store.connect.close()


# ---------------------------------------------------------- nested saves

@pytest.fixture
def alarm():
    """Installs a SIGALRM handler for the test; gives it back after."""
    before = signal.getsignal(signal.SIGALRM)
    yield lambda handler: signal.signal(signal.SIGALRM, lambda *_: handler())
    signal.signal(signal.SIGALRM, before)


class Interrupted(ProjectStore):
    """Raises SIGALRM as its save call `at` begins (before it writes), or
    as the first chunk of its next array is written ("chunk")."""
    at = None

    def _chunks(self, src):
        for i, chunk in enumerate(super()._chunks(src)):
            if i == 0 and self.at == "chunk":
                signal.raise_signal(signal.SIGALRM)
            yield chunk

    def __getattribute__(self, op):
        if op == object.__getattribute__(self, "at"):
            signal.raise_signal(signal.SIGALRM)
        return super().__getattribute__(op)


def commits_leaving_a_with_block(store):
    with store.connect:
        pass


# What a handler does on the store while another object's save is under
# way: each would make rows of that save durable, or land between them.
# (handler, whether it is refused: else it ends the transaction, which
# loses the save and every save pending before it)
HANDLER_ACTIONS = {
    "saves another object": (lambda store: point().save_to_sqlite(store), True),
    "commits": (lambda store: store.connect.commit(), True),
    "commits leaving a with block": (commits_leaving_a_with_block, True),
    "runs a script": (lambda store: store.connect.executescript("SELECT 1;"), True),
    "rolls back": (lambda store: store.connect.rollback(), False),
    "rolls back and begins anew": (lambda store: (store.connect.rollback(), store.connect.begin()), False),
}


@pytest.mark.parametrize("action", HANDLER_ACTIONS)
@pytest.mark.parametrize("at", ["save_vidx", "save_props", "chunk"])
def test_what_a_handler_does_on_the_store_during_a_save_is_refused_and_the_save_is_whole(
        qapp, tmp_path, alarm, at, action):
    act, refused = HANDLER_ACTIONS[action]
    store = Interrupted(file=str(tmp_path / "project.db"))
    store.create_tables()
    neighbour = small_set(Point, "neighbour", np.arange(6.0).reshape(2, 3))
    neighbour.save_to_sqlite(store)                 # pending before the save
    outcome = []

    def handler():
        try:
            act(store)
            outcome.append("done")
        except RuntimeError as exc:
            outcome.append(str(exc))
    alarm(handler)
    store.at = at
    saved = cube()
    if refused:
        saved.save_to_sqlite(store)
        store.at = None
        store.connect.commit()
        assert len(outcome) == 1 and "is refused" in outcome[0], outcome
    else:
        with pytest.raises(sqlite3.OperationalError, match="and with it every save since the last commit"):
            saved.save_to_sqlite(store)
        store.at = None
        with pytest.raises(sqlite3.OperationalError, match="the saves since the last commit are lost"):
            store.connect.commit()
        assert outcome == ["done"]
    store.connect.close()
    save_as_host(saved, tmp_path / "alone.db")
    want = loaded(fresh_cube, tmp_path / "alone.db") if refused else "absent"
    assert loaded(fresh_cube, tmp_path / "project.db") == want
    assert loaded(lambda: Point("p"), tmp_path / "project.db") == "absent"
    again = ProjectStore(file=str(tmp_path / "project.db"))
    assert [n for n, _ in again.list_objects()] == (["c", "neighbour"] if refused else [])
    again.connect.close()
