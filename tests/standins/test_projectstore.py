"""Project store: records round-trip exactly, every component as the data
objects call it, hostile names, removals, and what lasts after a commit,
a failed call, a close without commit or a killed writer."""
import collections
import datetime
import importlib
import os
import signal
import sqlite3
import stat
import struct
import subprocess
import textwrap
import threading

import numpy as np
import pytest

from korvo_plugins.projectstore import ProjectStore
from korvo_plugins.projectstore.schema import _SCHEMA
from store_support import assert_identical, count_rows, new_store

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGES = ("dezirezo", "vevoza", "ravodov", "gogsurf", "zedirid")
SIGNALLING_NAN = struct.unpack("<d", struct.pack("<Q", 0xFFF4000000000001))[0]
UTC = datetime.timezone.utc
IST = datetime.timezone(datetime.timedelta(hours=5, minutes=30))


@pytest.fixture
def store(tmp_path):
    yield from new_store(tmp_path, ProjectStore)


def reopen(store):
    store.connect.close()
    return ProjectStore(file=store.file)


RECORD_VALUES = [
    0, -1, 2 ** 63 - 1, -2 ** 63, 2 ** 64 + 5, -(2 ** 200),
    1.5, -0.0, 0.0, float("inf"), float("-inf"), float("nan"),
    SIGNALLING_NAN, 5e-324, 1.7976931348623157e308, 0.1,
    True, False, None,
    "", "plain", "ünïcødé € 𝄞 名前", "nul\x00inside", "\ud800 lone surrogate",
    b"", b"\x00\xff bytes", bytearray(b"\x01\x02"),
    complex(1.0, -0.0), complex(float("nan"), float("inf")),
    (), (1, 2.0, "3"), [], [1, (2, [3, (4,)])], ([],), [()],
    {}, {"b": 1, "a": 2, "c": {"z": [], "y": ()}},
    {1: "int key", (2, 3): "tuple key", None: "none key", 2.5: "float key"},
    np.float32(1.5), np.float32("nan"), np.float16(-0.0), np.float64(0.1),
    np.int8(-3), np.uint64(2 ** 64 - 1), np.int64(-2 ** 63), np.bool_(True),
    np.complex64(1 - 2j), np.str_("numpy text"), np.bytes_(b"nb"),
    np.datetime64("2020-02-29T12:34:56.123456789"), np.timedelta64(-5, "s"),
    np.arange(6, dtype=np.int16).reshape(2, 3),
    np.asfortranarray(np.arange(6.0).reshape(2, 3)),
    np.array([np.nan, -0.0, np.inf], dtype=">f8"),
    np.zeros((0, 3), np.float32), np.array(7, np.uint8),
    np.array(["ab", "ü€"]), np.array([1, "x", None, (2,)], dtype=object),
    datetime.datetime(2024, 1, 31, 23, 59, 58, 999999),
    datetime.datetime(2021, 11, 7, 1, 30, fold=1),
    datetime.datetime(2000, 1, 1, tzinfo=UTC),
    datetime.datetime(2000, 1, 1, 5, 30, tzinfo=IST),
    datetime.date(1999, 12, 31),
    datetime.timedelta(days=-1, seconds=3, microseconds=7),
    datetime.timedelta(0),
]


@pytest.mark.parametrize("value", RECORD_VALUES,
                         ids=lambda v: type(v).__name__)
def test_record_values_round_trip_exactly(store, value):
    record = {"value": value, "nested": [{"again": value}], "t": (value,)}
    store.save_vidx("cube", record)
    store.connect.commit()
    again = reopen(store)
    assert_identical(again.load_vidx("cube"), record)
    again.connect.close()


def test_change_tracking_record_keeps_key_order_and_stamps(store):
    now = datetime.datetime.now()
    delta = datetime.timedelta(seconds=3)
    record = {"xyzLST": now - delta, "label": ["a", "b"], "xyzLMT": now}
    store.save_atom("pts", record)
    got = store.load_atom("pts")
    assert_identical(got, record)
    assert got is not record


class Unstorable:
    pass


@pytest.mark.parametrize("value, where", [
    (Unstorable(), "['bad']"),
    ({"ok": 1, "deep": [0, {"x": {1, 2}}]}, "['bad']['deep'][1]['x']"),
    (collections.OrderedDict(a=1), "['bad']"),
    (np.ma.array([1, 2], mask=[0, 1]), "['bad']"),
    (datetime.datetime(2000, 1, 1, tzinfo=datetime.tzinfo()), "['bad']"),
    (np.zeros(2, dtype=[("a", "i4")]), "['bad']"),
    (lambda: None, "['bad']"),
])
def test_unstorable_value_is_refused_before_anything_is_written(
        store, value, where):
    store.save_vidx("cube", {"old": 1})
    store.connect.commit()
    with pytest.raises(TypeError) as err:
        store.save_vidx("cube", {"fine": 2, "bad": value})
    assert where in str(err.value) and "'cube'" in str(err.value)
    assert store.load_vidx("cube") == {"old": 1}
    assert not store.connect.in_transaction


def test_unstorable_property_gradient_leaves_stored_properties(store):
    good = {"array3d": np.ones(3), "colorClip": [0, 1], "colorGradient": None}
    store.save_props("cube", {"a": good}, "array3d")
    store.connect.commit()
    bad = dict(good, colorGradient={"ticks": [(0.0, Unstorable())]})
    with pytest.raises(TypeError, match=r"property 'b' of 'cube'.*ticks"):
        store.save_props("cube", {"a": good, "b": bad}, "array3d")
    assert [row[0] for row in store.load_props("cube")] == ["a"]
    assert not store.connect.in_transaction


# -------------------------------------------------------------- components
def cube_components():
    return [
        ("geom", ("Cube",)),
        ("cprop", ("amplitude",)),
        ("vidx", ({"IL_FRST": 1, "IL_LAST": 9, "IL_NCRT": 2, "IL_AMNT": 5,
                   "DP_FRST": 0.0, "DP_NCRT": 4.0},)),
        ("vxyz", ({"AXIS_ORX": 1000.5, "AXIS_DPZ": -0.0},)),
        ("secno", ({"iline": 5, "xline": 7, "depth": 12.0},)),
        ("atom", ({"symbol": "disc", "size": 5, "face_color": (255, 0, 0, 255),
                   "opacity": np.uint8(200)},)),
        ("ssty", ({"draw_edge": False, "edge_color": [0, 0, 0, 255],
                   "face_pure": True, "face_color": (0.5, 0.5, 0.5, 1.0)},)),
        ("sidx", ({"IL_FRST": 1, "IL_LAST": 3, "XL_FRST": 4, "XL_LAST": 6},)),
        ("sgmt", ({"P1_CRSX": 1000.5, "P1_ILNO": 100, "P2_XLNO": 405},)),
    ]


@pytest.mark.parametrize("package", PACKAGES)
def test_each_package_store_round_trips_every_component(tmp_path, package):
    DBSQLite = importlib.import_module(
        "korvo_plugins.{}.dbsqlite".format(package)).DBSQLite
    assert issubclass(DBSQLite, ProjectStore)
    path = str(tmp_path / "p.db")
    s = DBSQLite(file=path)
    s.create_tables()
    now = datetime.datetime(2024, 5, 1, 12, 0, 0, 1)
    xyz = np.array([[1.0, 2.0, -3.0], [4.0, 5.0, -6.0]])
    vertexes = {"xyz": xyz, "xyzLMT": now, "xyzLST": now,
                "label": ["ä", "b"], "labelLMT": now, "labelLST": now}
    gridz = {"array": np.arange(12.0).reshape(3, 4), "arrayLMT": now,
             "arrayLST": now}
    style = {"color": (0, 0, 0, 255), "font_size": 9, "angle": 0.0,
             "anchor": (0.5, 0.5), "scale": 1.0, "QFont": Unstorable()}
    prop = {"amp": {"array3d": np.ones((2, 2, 2), np.float32),
                    "colorClip": [0.0, 1.0], "colorGradient": {"mode": "rgb"},
                    "colormap": Unstorable(), "arrayPercentiles": [1, 2]}}
    for comp, args in cube_components():
        getattr(s, "save_" + comp)("obj", *args)
    s.save_vtx("obj", vertexes, to_project=True, to_object=False)
    s.save_lbl("obj", vertexes, to_project=True, to_object=False)
    s.save_gridz("obj", gridz, to_project=True, to_object=False)
    s.save_tsty("obj", style)
    s.save_props("obj", prop, "array3d", to_project=True, to_object=False)
    s.connect.commit()
    s.connect.close()

    s = DBSQLite(file=path)
    for comp, args in cube_components():
        if comp != "geom":
            assert_identical(getattr(s, "load_" + comp)("obj"), args[0])
    assert s.load_geom("obj") == "Cube"
    assert_identical(s.load_vtx("obj"), xyz)
    assert_identical(s.load_lbl("obj"), ["ä", "b"])
    assert_identical(s.load_gridz("obj"), gridz["array"])
    loaded_style = s.load_tsty("obj")
    assert "QFont" in style and "QFont" not in loaded_style
    assert list(loaded_style) == ["color", "font_size", "angle", "anchor",
                                  "scale"]
    ((name, array, clip, gradient),) = s.load_props("obj")
    assert name == "amp" and clip == [0.0, 1.0] and gradient == {"mode": "rgb"}
    assert_identical(array, prop["amp"]["array3d"])
    assert s.list_objects() == [("obj", "Cube")]
    s.connect.close()


def test_list_objects_names_each_object_with_a_geometry_in_name_order(tmp_path, store):
    assert ProjectStore(file=str(tmp_path / "no_tables.db")).list_objects() == []
    for name, kind in [("b", "Point"), ("ä", "Label"), ("a", "Cube"), ("b", "Gsurface")]:
        store.save_geom(name, kind)
    store.save_cprop("no geometry", "amp")     # an object without a geom row is not listed
    store.remove_tables("gone")
    store.save_geom("gone", "Cube")
    store.remove_tables("gone")
    store.connect.commit()
    again = reopen(store)
    assert again.list_objects() == [("a", "Cube"), ("b", "Gsurface"), ("ä", "Label")]
    again.connect.close()


def test_load_geom_gives_the_saved_type_or_none(tmp_path, store):
    assert ProjectStore(file=str(tmp_path / "no_tables.db")).load_geom("a") is None
    store.save_geom(np.str_("a"), "Cube")      # a numpy name is kept as the str it equals
    store.save_geom("a", "Point")              # a second save replaces the first
    store.connect.commit()
    again = reopen(store)
    assert again.load_geom("a") == "Point" and again.load_geom("other") is None
    again.connect.close()


@pytest.mark.parametrize("with_tables", [True, False])
def test_missing_components_give_the_documented_defaults(tmp_path,
                                                         with_tables):
    s = ProjectStore(file=str(tmp_path / "empty.db"))
    if with_tables:
        s.create_tables()
        s.save_cprop("other", "x")
    assert s.load_props("obj") == []
    for comp in ("secno", "atom", "tsty", "cprop", "lbl", "vtx", "gridz",
                 "vidx", "vxyz", "ssty", "sidx", "sgmt", "geom"):
        assert getattr(s, "load_" + comp)("obj") is None, comp
    s.remove_props("obj", prop_name="p")     # a label set has no properties
    s.remove_tables("obj")
    s.connect.close()


def test_none_entries_and_unsaved_points_round_trip(store):
    store.save_vtx("p", {"xyz": None, "xyzLMT": None, "xyzLST": None})
    store.save_lbl("p", {"label": None})
    store.save_tsty("p", None)
    store.save_cprop("p", None)
    assert store.load_vtx("p") is None and store.load_lbl("p") is None
    assert store.load_tsty("p") is None and store.load_cprop("p") is None


def test_file_none_is_a_private_memory_store():
    s = ProjectStore()
    s.create_tables()
    s.save_cprop("c", "amp")
    assert s.load_cprop("c") == "amp"
    s.connect.commit()
    s.connect.close()
    assert ProjectStore().load_cprop("c") is None


def test_flags_select_whether_a_component_is_written_and_are_kept(store):
    first = {"xyz": np.zeros((1, 3)), "xyzLMT": 1, "xyzLST": 2}
    store.save_vtx("p", first, to_project=False, to_object=True)
    store.save_vtx("p", {"xyz": np.ones((2, 3))}, to_project=False,
                   to_object=False)
    store.save_props("p", {"a": {"array1d": np.ones(2)}}, "array1d",
                     to_project=False, to_object=False)
    assert_identical(store.load_vtx("p"), first["xyz"])
    assert store.load_props("p") == []
    assert store.connect.execute(
        "SELECT to_project, to_object FROM records WHERE name = 'p' AND "
        "component = 'vtx'").fetchone() == (0, 1)


# -------------------------------------------------------------------- names
HOSTILE = ["it's", 'say "hi"', "x'); DROP TABLE records; --", "a;b;c",
           "名前 ü 🚀", "", "nul\x00in", "%_*?", " padded ", "\\back\\slash"]


@pytest.mark.parametrize("name", HOSTILE)
def test_hostile_names_are_stored_and_found_like_others(store, name):
    neighbour = name + "x"
    for who in (name, neighbour):
        store.save_geom(who, "Point")
        store.save_vtx(who, {"xyz": np.full((1, 3), len(who), float)})
        store.save_props(who, {name: {"array1d": np.arange(3) + len(who),
                                      "colorClip": [who]},
                               "plain": {"array1d": np.zeros(1)}},
                         "array1d")
    store.connect.commit()
    again = reopen(store)
    assert again.list_objects() == sorted([(name, "Point"),
                                           (neighbour, "Point")])
    assert again.load_vtx(name)[0, 0] == len(name)
    rows = again.load_props(name)
    assert [r[0] for r in rows] == [name, "plain"] and rows[0][2] == [name]
    again.remove_props(name, prop_name=name)
    again.remove_tables(neighbour)
    assert [r[0] for r in again.load_props(name)] == ["plain"]
    assert again.load_vtx(neighbour) is None and again.load_props(
        neighbour) == []
    again.connect.close()


@pytest.mark.parametrize("bad, error", [(None, TypeError), (3, TypeError),
                                        ("\udcff", ValueError)])
def test_names_that_cannot_be_keys_are_refused(store, bad, error):
    with pytest.raises(error, match="name"):
        store.save_cprop(bad, "x")
    with pytest.raises(error, match="property name"):
        store.save_props("c", {bad: {"array3d": np.ones(1)}}, "array3d")
    assert store.load_props("c") == []


def test_a_str_subclass_name_is_stored_as_the_plain_str_it_equals(store):
    store.save_geom(np.str_("cube"), "Cube")
    store.save_props(np.str_("cube"), {np.str_("a"): {"array3d": np.ones(2)}}, "array3d")
    store.connect.commit()
    again = reopen(store)
    (name, _), = again.list_objects()
    (prop_name, _, _, _), = again.load_props("cube")
    assert type(name) is str and type(prop_name) is str and (name, prop_name) == ("cube", "a")
    again.connect.close()


# -------------------------------------------------------------------- loads
def test_a_load_bracket_reads_one_snapshot_and_ends_it(store):
    store.save_geom("cube", "Cube")
    store.connect.commit()
    token = store.begin_load("cube")
    assert store.connect.in_transaction
    store.load_props("cube")
    store.end_load(token)
    assert not store.connect.in_transaction
    with pytest.raises(KeyError, match="'other'.*project.db"):
        store.begin_load("other")
    assert not store.connect.in_transaction


def test_a_load_bracket_leaves_the_callers_pending_writes_pending(store):
    store.save_geom("cube", "Cube")
    store.save_cprop("cube", "pending")            # not committed
    store.end_load(store.begin_load("cube"))       # sees the pending object
    with pytest.raises(KeyError):
        store.begin_load("other")
    assert store.connect.in_transaction
    store.connect.close()                          # the caller gives up
    again = ProjectStore(file=store.file)
    assert again.list_objects() == [] and again.load_cprop("cube") is None
    again.connect.close()


# ------------------------------------------------- what the file may be
def _text(d):
    (d / "notes.txt").write_bytes(b"not a store\n")
    return d / "notes.txt"


def _folder(d):
    (d / "project").mkdir()
    (d / "project" / "inside.txt").write_bytes(b"keep")
    return d / "project"


def _fifo(d):
    os.mkfifo(str(d / "pipe"))
    return d / "pipe"


def _link_to_text(d):
    os.symlink("notes.txt", str(d / "link.db"))
    return _text(d).parent / "link.db"


def _dangling_link(d):
    os.symlink("nowhere.db", str(d / "link.db"))
    return d / "link.db"


def _short_file(d):
    (d / "tiny.db").write_bytes(b"SQLite")
    return d / "tiny.db"


def _in_a_missing_folder(d):
    return d / "gone" / "p.db"


def _database(d, *tables):
    """Another application's SQLite database holding ``tables``."""
    con = sqlite3.connect(str(d / "app.db"))
    for sql in tables:
        con.execute(sql)
    con.execute("INSERT INTO records (name, component, value, to_project, "
                "to_object) VALUES ('cube', 'geom', 'theirs', 1, 0)")
    con.commit()
    con.close()
    return d / "app.db"


# shaped like the store's own records table: saves would write into it
_RECORDS_ALIKE = ("CREATE TABLE records (name TEXT NOT NULL, component TEXT "
                  "NOT NULL, value TEXT NOT NULL, to_project INTEGER, "
                  "to_object INTEGER, PRIMARY KEY (name, component))")


def _foreign_records(d):
    return _database(d, _RECORDS_ALIKE, "CREATE TABLE users (id INTEGER)")


def _foreign_records_alone(d):
    return _database(d, _RECORDS_ALIKE)


def _store_with_a_foreign_table(d):
    path = _database(d, *_SCHEMA)
    con = sqlite3.connect(str(path))
    con.execute("CREATE TABLE notes (text TEXT)")
    con.commit()
    con.close()
    return path


def _tree(d):
    """Every entry under d: type, bytes or link target, times."""
    out = {}
    for path in sorted(d.rglob("*")):
        st = os.lstat(str(path))
        body = (os.readlink(str(path)) if path.is_symlink() else
                path.read_bytes() if stat.S_ISREG(st.st_mode) else None)
        out[str(path)] = (st.st_mode, body, st.st_mtime_ns)
    return out


def _opened_alone(path):
    """ProjectStore(path) on a thread of its own: (store, error), or the
    thread itself when it still waits (SQLite blocks on a FIFO)."""
    result = []

    def run():
        try:
            result.append((ProjectStore(file=path), None))
        except Exception as exc:
            result.append((None, exc))
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    thread.join(10)
    return result[0] if result else (thread, None)


@pytest.mark.parametrize("make, error", [
    (_text, FileExistsError), (_short_file, FileExistsError),
    (_folder, IsADirectoryError), (_fifo, FileExistsError),
    (_link_to_text, FileExistsError), (_dangling_link, FileNotFoundError),
    (_in_a_missing_folder, FileNotFoundError),
    (_foreign_records, FileExistsError),
    (_foreign_records_alone, FileExistsError),
    (_store_with_a_foreign_table, FileExistsError),
], ids=lambda v: getattr(v, "__name__", "").strip("_"))
def test_a_path_that_is_not_a_store_is_refused_and_left_as_it_was(
        tmp_path, make, error):
    path = str(make(tmp_path))
    before = _tree(tmp_path)
    store, exc = _opened_alone(path)
    assert isinstance(exc, error) and exc.filename == path, (store, exc)
    assert _tree(tmp_path) == before


def test_an_empty_file_and_a_link_to_a_store_are_stores(tmp_path):
    (tmp_path / "empty.db").write_bytes(b"")
    first = ProjectStore(file=str(tmp_path / "empty.db"))
    first.create_tables()
    first.save_geom("cube", "Cube")
    first.connect.commit()
    first.connect.close()
    os.symlink("empty.db", str(tmp_path / "link.db"))
    again = ProjectStore(file=str(tmp_path / "link.db"))
    assert again.list_objects() == [("cube", "Cube")]
    again.connect.close()
    assert (tmp_path / "link.db").is_symlink()


def _empty_database(path):
    con = sqlite3.connect(str(path))
    con.execute("PRAGMA user_version = 7")     # a header, no table
    con.close()


def _earlier_store(path):
    """A store file as an earlier version left it: its four tables, SQLite's
    default page size, no auto-vacuum."""
    con = sqlite3.connect(str(path))
    for sql in _SCHEMA:
        con.execute(sql)
    con.execute("INSERT INTO records (name, component, value, to_project, "
                "to_object) VALUES ('old', 'cprop', '\"a\"', NULL, NULL)")
    con.commit()
    con.close()


@pytest.mark.parametrize("make", [_empty_database, _earlier_store])
def test_an_empty_database_and_an_earlier_store_file_are_stores(tmp_path,
                                                                 make):
    path = str(tmp_path / "p.db")
    make(path)
    s = ProjectStore(file=path)
    s.create_tables()
    s.save_cprop("cube", "amp")
    s.connect.commit()
    s.connect.close()
    again = ProjectStore(file=path)
    assert again.load_cprop("cube") == "amp"
    again.connect.close()


def _unstorable_save(s):
    s.save_props("cube", {"a": {"array3d": Unstorable()}}, "array3d")


def _failing_host_save(s):
    s.create_tables()                  # the host's bracket commits tables
    s.fail_after = 2
    s.save_props("cube", {"a": {"array3d": np.arange(40.0)}}, "array3d")


def _kept_save(s):
    s.save_cprop("cube", "kept")
    s.connect.commit()


@pytest.mark.parametrize("before, fail, after, left", [
    (None, _unstorable_save, None, None),
    (None, _failing_host_save, None, None),
    (b"", _unstorable_save, None, b""),        # the user's empty file stays
    (None, _kept_save, _unstorable_save, "kept"),
    (None, _unstorable_save, _kept_save, "kept"),
], ids=["refused", "failed_mid_save", "existing_empty_file",
        "saved_then_failed", "failed_then_saved"])
def test_a_failed_first_save_leaves_an_empty_file(tmp_path, before, fail,
                                                 after, left):
    path = tmp_path / "p.db"
    if before is not None:
        path.write_bytes(before)
    s = FailingStore(file=str(path))
    for step in (fail, after):
        if step is _kept_save:
            step(s)
        elif step is not None:
            with pytest.raises((TypeError, OSError)):
                step(s)
    s.connect.close()                  # the host closes without a commit
    assert sorted(os.listdir(str(tmp_path))) == ["p.db"]
    if left is None:                   # no object written, usable again
        again = ProjectStore(file=str(path))
        again.create_tables()
        assert list(again.list_objects()) == []
        _kept_save(again)
        again.connect.close()
    elif isinstance(left, bytes):
        assert path.read_bytes() == left
    else:
        again = ProjectStore(file=str(path))
        assert again.load_cprop("cube") == left
        again.connect.close()


def test_a_failed_first_save_keeps_what_another_connection_saves(tmp_path):
    # the other connection is idle (it holds no lock) when the failed one
    # closes: the file must still be the one it goes on writing to
    path = str(tmp_path / "p.db")
    s = ProjectStore(file=path)
    other = ProjectStore(file=path)
    with pytest.raises(TypeError):
        _unstorable_save(s)
    s.connect.close()
    other.create_tables()
    _kept_save(other)
    other.connect.close()
    again = ProjectStore(file=path)
    assert again.load_cprop("cube") == "kept"
    again.connect.close()


def test_a_new_store_gets_its_page_size_and_auto_vacuum_on_first_save(
        tmp_path):
    s = FailingStore(file=str(tmp_path / "p.db"))
    with pytest.raises(TypeError):      # undone with the failed save
        _unstorable_save(s)
    assert os.path.getsize(s.file) == 0
    s.create_tables()
    assert s.connect.execute("PRAGMA auto_vacuum").fetchone() == (2,)
    assert s.connect.execute("PRAGMA page_size").fetchone() == (65536,)
    s.connect.close()


def test_opening_and_loading_never_write_nor_wait_for_a_writer(store):
    store.save_props("cube", {"a": {"array3d": np.ones(3)}}, "array3d")
    store.connect.commit()
    store.connect.close()           # the file is read only while no store holds it
    path = store.file
    before = (open(path, "rb").read(), os.stat(path).st_mtime_ns)
    reader = ProjectStore(file=path)
    assert [r[0] for r in reader.load_props("cube")] == ["a"]
    reader.connect.close()
    assert (open(path, "rb").read(), os.stat(path).st_mtime_ns) == before
    writer = ProjectStore(file=path)
    writer.save_cprop("cube", "pending")           # a writer holds its lock
    reader = ProjectStore(file=path)
    reader.connect.execute("PRAGMA busy_timeout = 0")
    assert [r[0] for r in reader.load_props("cube")] == ["a"]
    reader.connect.close()
    writer.connect.close()


# ------------------------------------------------------- removal and commits
def test_remove_props_lasts_when_the_store_is_closed_without_commit(store):
    store.save_props("cube", {"a": {"array3d": np.ones(5)},
                              "b": {"array3d": np.zeros(5)}}, "array3d")
    store.connect.commit()
    host = reopen(store)            # as remove_property: open, remove, close
    host.remove_props("cube", prop_name="a")
    host.connect.close()
    again = ProjectStore(file=store.file)
    assert [r[0] for r in again.load_props("cube")] == ["b"]
    assert count_rows(again, "arrays") == 1
    again.connect.close()


def test_remove_props_does_not_commit_the_callers_pending_writes(store):
    store.save_props("cube", {"a": {"array3d": np.ones(2)}}, "array3d")
    store.connect.commit()
    store.save_cprop("cube", "pending")
    store.remove_props("cube", prop_name="a")
    assert store.load_props("cube") == []      # seen inside the transaction
    store.connect.close()                      # the caller gives up
    again = ProjectStore(file=store.file)
    assert again.load_cprop("cube") is None
    assert [r[0] for r in again.load_props("cube")] == ["a"]
    again.connect.close()


def test_remove_props_inside_its_objects_save_joins_the_save(store):
    store.save_props("cube", {"a": {"array3d": np.ones(2)}, "b": {"array3d": np.ones(3)}}, "array3d")
    store.connect.commit()
    token = store.begin_save("cube")        # a callback removes one as the object saves
    store.remove_props("cube", prop_name="a")
    store.save_cprop("cube", "b")
    store.end_save(token)
    store.connect.commit()
    again = reopen(store)
    assert [r[0] for r in again.load_props("cube")] == ["b"]
    assert again.load_cprop("cube") == "b"
    again.connect.close()


def test_remove_tables_removes_one_object_only_and_waits_for_commit(store):
    for who in ("cube", "other"):
        store.save_geom(who, "Cube")
        store.save_cprop(who, "a")
        store.save_props(who, {"a": {"array3d": np.ones(4)}}, "array3d")
    store.connect.commit()
    store.remove_tables("cube")
    assert store.load_props("cube") == [] and store.load_cprop("cube") is None
    assert [r[0] for r in store.load_props("other")] == ["a"]
    store.connect.commit()
    assert count_rows(store, "arrays") == 1
    assert count_rows(store, "chunks") == 1
    assert count_rows(store, "records") == 2


def test_create_tables_commits_only_an_empty_schema(tmp_path):
    path = str(tmp_path / "p.db")
    s = ProjectStore(file=path)
    s.create_tables()
    assert not s.connect.in_transaction
    s.save_cprop("c", "pending")
    s.create_tables()                          # joins, commits nothing
    s.connect.close()
    again = ProjectStore(file=path)
    assert again.load_cprop("c") is None
    again.connect.close()


def rolled_back_by_sqlite(s):
    """As SQLite rolls a transaction back by itself (a full disk met in a
    read, say): past the store's calls and its connection's rollback."""
    sqlite3.Connection.rollback(s.connect)


@pytest.mark.parametrize("after", [[], ["saved after"]], ids=["nothing after", "a save after"])
def test_a_commit_after_sqlite_rolled_the_saves_back_raises_once(store, after):
    store.save_cprop("cube", "committed")
    store.connect.commit()
    store.save_cprop("cube", "lost")
    rolled_back_by_sqlite(store)
    for value in after:                         # lost with the rest
        store.save_cprop("cube", value)
    with pytest.raises(sqlite3.OperationalError, match="the saves since the last commit are lost"):
        store.connect.commit()
    assert not store.connect.in_transaction
    assert store.load_cprop("cube") == "committed"
    store.save_cprop("cube", "new")             # usable again
    store.connect.commit()
    again = reopen(store)
    assert again.load_cprop("cube") == "new"
    again.connect.close()


def with_block(s, write):
    with s.connect:
        write()


def then_a_script(s, write):
    write()
    s.connect.executescript("SELECT 1;")


@pytest.mark.parametrize("commits", [with_block, then_a_script])
def test_a_commit_leaving_a_with_block_or_before_a_script_is_a_commit(store, commits):
    commits(store, lambda: store.save_geom("a", "Cube"))
    assert not store.connect.in_transaction
    store.save_geom("b", "Cube")
    store.connect.commit()
    again = reopen(store)
    assert again.list_objects() == [("a", "Cube"), ("b", "Cube")]
    again.connect.close()


class RolledBackStore(ProjectStore):
    """Its records' writes meet, when `failing`, an error on which SQLite
    rolls the whole transaction back (an I/O error, say)."""
    failing = False

    def _put_record(self, *args):
        if self.failing:
            rolled_back_by_sqlite(self)
            raise sqlite3.OperationalError("disk I/O error")
        super()._put_record(*args)


def nothing_open(s):
    return lambda: None


def a_load_open(s):
    token = s.begin_load("cube")
    return lambda: s.end_load(token)


def a_save_pending(s):
    s.save_cprop("cube", "pending")
    return lambda: None


# What is open on the connection as a write meets a rollback of SQLite's:
# (what opens it and gives what closes it, whether saves are lost with it)
OPEN_AT_A_LOSS = {
    "nothing": (nothing_open, False),
    "a load's read": (a_load_open, False),
    "a save pending": (a_save_pending, True),
}


@pytest.mark.parametrize("open_", OPEN_AT_A_LOSS)
def test_a_loss_is_said_only_when_saves_were_pending(tmp_path, open_):
    opens, lost = OPEN_AT_A_LOSS[open_]
    s = RolledBackStore(file=str(tmp_path / "p.db"))
    s.create_tables()
    s.save_geom("cube", "Cube")
    s.connect.commit()
    close = opens(s)
    s.failing = True
    said = "and with it every save since the last commit" if lost else r"\(nothing else was pending\)"
    with pytest.raises(sqlite3.OperationalError, match="disk I/O error.*" + said):
        s.save_cprop("cube", "failing")
    s.failing = False
    close()
    if lost:
        with pytest.raises(sqlite3.OperationalError, match="the saves since the last commit are lost"):
            s.connect.commit()
    s.connect.commit()
    s.save_cprop("cube", "after")
    s.connect.commit()
    again = reopen(s)
    assert again.load_cprop("cube") == "after"
    again.connect.close()


class FailingStore(ProjectStore):
    """Raises after `fail_after` chunks of one array were written."""
    chunk_size = 8
    fail_after = 3

    def _chunks(self, sources):
        for i, chunk in enumerate(super()._chunks(sources)):
            if i == self.fail_after:
                raise OSError("disk gone")
            yield chunk


def test_failed_save_leaves_the_store_as_before_the_call(tmp_path):
    path = str(tmp_path / "p.db")
    s = FailingStore(file=path)
    s.create_tables()
    s.fail_after = 100
    s.save_props("cube", {"a": {"array3d": np.arange(4.0)}}, "array3d")
    s.save_vtx("pts", {"xyz": np.zeros((1, 3))})
    s.connect.commit()
    before = {t: count_rows(s, t) for t in ("arrays", "chunks", "props")}

    s.fail_after = 3
    s.save_cprop("cube", "pending")            # an earlier uncommitted write
    with pytest.raises(OSError):
        s.save_props("cube", {"b": {"array3d": np.arange(40.0)}}, "array3d")
    assert s.load_cprop("cube") == "pending"   # the caller's write stays
    assert [r[0] for r in s.load_props("cube")] == ["a"]
    assert {t: count_rows(s, t) for t in before} == before
    s.connect.close()                          # no commit

    again = ProjectStore(file=path)
    assert again.load_cprop("cube") is None
    ((name, array, _, _),) = again.load_props("cube")
    assert name == "a"
    assert_identical(array, np.arange(4.0))
    again.connect.close()


def test_failed_save_alone_leaves_no_transaction_open(tmp_path):
    s = FailingStore(file=str(tmp_path / "p.db"))
    s.create_tables()
    with pytest.raises(OSError):
        s.save_gridz("g", {"array": np.arange(40.0)})
    assert not s.connect.in_transaction
    assert s.load_gridz("g") is None and count_rows(s, "chunks") == 0
    s.connect.close()


CHILD = textwrap.dedent("""
    import sys, time
    sys.path.insert(0, {root!r})
    import numpy as np
    from korvo_plugins.projectstore import ProjectStore

    class Slow(ProjectStore):
        chunk_size = 1 << 18
        def _chunks(self, sources):
            for i, chunk in enumerate(super()._chunks(sources)):
                if i == 8:        # 2 MiB written, past the page cache
                    print("written", flush=True)
                    time.sleep(120)
                yield chunk

    s = Slow(file={path!r})
    s.connect.execute("PRAGMA cache_size = 4")
    s.save_cprop("cube", "new")
    s.save_props("cube", {{"amp": {{"array3d": np.full(1 << 20, 7.0)}},
                           "extra": {{"array3d": np.ones(10)}}}}, "array3d")
    s.connect.commit()
""")


@pytest.mark.slow
def test_writer_killed_mid_save_leaves_the_last_commit(tmp_path):
    path = str(tmp_path / "p.db")
    s = ProjectStore(file=path)
    s.create_tables()
    old = np.arange(1 << 19, dtype=np.float64)
    s.save_cprop("cube", "amp")
    s.save_props("cube", {"amp": {"array3d": old, "colorClip": [0, 1]}},
                 "array3d")
    s.connect.commit()
    s.connect.close()
    size_before = os.path.getsize(path)

    child = subprocess.Popen(
        ["/usr/bin/python3", "-c", CHILD.format(root=ROOT, path=path)],
        stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "written"
        assert os.path.exists(path + "-journal")   # a hot journal on disk
        assert os.path.getsize(path) > size_before  # pages reached the file
    finally:
        child.send_signal(signal.SIGKILL)
        child.wait()
        child.stdout.close()

    again = ProjectStore(file=path)
    assert again.connect.execute("PRAGMA integrity_check").fetchone() == (
        "ok",)
    assert again.load_cprop("cube") == "amp"
    ((name, array, clip, _),) = again.load_props("cube")
    assert name == "amp" and clip == [0, 1]
    assert_identical(array, old)
    again.connect.close()
