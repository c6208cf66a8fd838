"""Point persistence through the point package's store (a real SQLite file),
property removal and renaming with their store rows, and copies."""
import copy
import logging

import numpy as np
import pytest

from korvo.utils.envars import LMT_LST_DELTA
from korvo_plugins.ravodov.dbsqlite import DBSQLite
from korvo_plugins.ravodov.point import Point
from korvo_plugins.ravodov.utils import ATOM_STYLE
from store_support import RecordingStore, assert_identical, load_as_host, save_as_host

XYZ = np.array([[0.0, 1.0, -2.0], [3.0, 4.0, -5.0], [6.0, 7.0, -1.0]], np.float32)


@pytest.fixture
def pts():
    p = Point("wells")
    p.set_vertexes(XYZ.copy())
    p.set_xyz_range()
    p.add_property("depth", array=np.array([2.0, 5.0, 1.0]), clip=[0.0, 10.0], gradient="grey")
    p.add_property("rank", array=np.array([3, 1, 2], np.int32))
    p.set_current_property(prop_name="rank")
    p.atom_style["size"] = 11
    return p


def loaded(path, save, name="wells"):
    return load_as_host(Point(name), path, save)


@pytest.mark.parametrize("save, sign", [(False, 1), (True, -1)])
def test_round_trip(tmp_path, pts, caplog, save, sign):
    caplog.set_level(logging.INFO, logger="korvo")
    stamps = dict(pts.vertexes)
    path = save_as_host(pts, tmp_path / "project.db")
    assert pts.vertexes == stamps          # saving stamps nothing
    q = loaded(path, save)
    xyz = q.get_vertexes()
    assert xyz.dtype == np.float32
    np.testing.assert_array_equal(xyz, XYZ)
    assert q.vertexes["xyzLST"] - q.vertexes["xyzLMT"] == sign * LMT_LST_DELTA
    np.testing.assert_array_equal(q.xyz_range, pts.xyz_range)
    assert list(q.prop) == ["depth", "rank"] and q.current_property == "rank"
    for name in q.prop:
        a, b = q.prop[name], pts.prop[name]
        np.testing.assert_array_equal(a["array1d"], b["array1d"])
        assert a["array1d"].dtype == b["array1d"].dtype
        assert a["colorClip"] == b["colorClip"] and a["colorGradient"] == b["colorGradient"]
    assert q.atom_style == pts.atom_style
    assert caplog.messages[:2] == ["Start save object: wells", "Done save object: wells"]
    assert caplog.messages[-2:] == ["Start load object: wells", "Complete load object: wells"]


@pytest.mark.parametrize("save", [True, False])
def test_round_trip_of_a_set_cut_to_no_vertex(tmp_path, pts, save):
    pts.clip_by_prop_range("depth", 100, 200)
    q = loaded(save_as_host(pts, tmp_path / "project.db"), save)
    assert q.vertexes["xyz"].shape == (0, 3) and q.vertexes["xyz"].dtype == np.float32
    assert list(q.prop) == ["depth", "rank"] and q.current_property == "rank"
    for name in q.prop:
        a, b = q.prop[name], pts.prop[name]
        assert a["array1d"].shape == (0,) and a["array1d"].dtype == b["array1d"].dtype
        assert a["colorClip"] == b["colorClip"] and a["colorGradient"] == b["colorGradient"]
    assert q.atom_style == pts.atom_style
    # no vertex to take a range of: the range saved with the vertexes comes back
    assert_identical(q.xyz_range, pts.xyz_range)


def test_a_file_without_a_kept_range_loads_an_empty_set(tmp_path):
    """Files written before ranges were kept with zero rows still load: the
    object keeps the range it held."""
    store = DBSQLite(file=str(tmp_path / "old.db"))
    store.create_tables()
    store.save_geom("wells", "Point")
    store.save_vtx("wells", {"xyz": np.empty((0, 3), np.float32)})
    store.connect.commit()
    store.connect.close()
    held = np.arange(6.0).reshape(2, 3)
    q = Point("wells")
    q.set_xyz_range(held)
    q = load_as_host(q, tmp_path / "old.db", False)
    assert q.vertexes["xyz"].shape == (0, 3) and q.xyz_range is held


def point_store(atom=None, rows=()):
    """A recording store that loads XYZ, the given property rows and atom style."""
    return RecordingStore({"load_vtx": XYZ, "load_props": rows, "load_atom": atom})


def test_save_to_a_store_handed_in(pts):
    own = object()
    pts.db_sqlite = own
    store = point_store()
    pts.save_to_sqlite(store, to_project=0, to_object="yes")
    assert pts.db_sqlite is own
    assert [(c[0], len(c[1]), c[2]) for c in store.calls] == [
        ("save_atom", 2, {}), ("save_geom", 2, {}), ("save_cprop", 2, {}),
        ("save_vtx", 2, {"to_project": 0, "to_object": "yes"}),
        ("save_props", 3, {"to_project": 0, "to_object": "yes"})]
    assert store.calls[3][1][1] is pts.vertexes and store.calls[4][1][1:] == (pts.prop, "array1d")
    assert store.calls[1][1] == ("wells", "Point")


def test_save_without_a_store(pts, caplog):
    caplog.set_level(logging.INFO, logger="korvo")
    with pytest.raises(AttributeError):
        pts.save_to_sqlite()
    assert caplog.messages == ["Start save object: wells"]


def test_loaders(pts):
    p = Point("wells")
    p.db_sqlite = point_store(atom=None, rows=[("a", np.zeros(3), [0, 1], None), ("b", np.ones(3), None)])
    style = p.atom_style
    with pytest.raises(ValueError):
        p.load_from_sqlite()
    assert list(p.prop) == [] and p.atom_style is style     # the whole load changes nothing
    with pytest.raises(ValueError):
        p.load_from_sqlite_props()
    assert list(p.prop) == ["a"]                            # the step alone keeps rows before the bad one
    style = {"symbol": "x"}
    p.db_sqlite = point_store(atom=style)
    p.load_from_sqlite_atom()
    assert p.atom_style is style


def test_remove_sqlite_tables_and_store_lifecycle(tmp_path, pts):
    with pytest.raises(AttributeError):
        pts.open_sqlite()           # no database named yet
    path = save_as_host(pts, tmp_path / "p.db")
    first = pts.db_sqlite
    pts.remove_sqlite_tables()
    assert pts.db_sqlite is not first
    store = DBSQLite(file=path)
    assert store.load_vtx("wells") is None and store.load_props("wells") == []
    with pytest.raises(Exception):
        pts.db_sqlite.connect.execute("select 1")    # left closed


def test_remove_property(tmp_path, pts, monkeypatch):
    path = save_as_host(pts, tmp_path / "p.db")
    seen = []
    original = Point.set_current_property
    monkeypatch.setattr(Point, "set_current_property",
                        lambda self, **kw: seen.append(list(self.prop)) or original(self, **kw))
    pts.remove_property("rank")
    assert seen == [["depth", "rank"]] and pts.current_property == "depth"
    assert list(pts.prop) == ["depth"]
    assert [row[0] for row in DBSQLite(file=path).load_props("wells")] == ["depth"]
    with pytest.raises(KeyError):
        pts.remove_property("rank")


def test_rename_property(tmp_path, pts):
    path = save_as_host(pts, tmp_path / "p.db")
    record = pts.prop["rank"]
    pts.rename_property("rank", "order")
    assert list(pts.prop) == ["depth", "order"] and pts.prop["order"] is record
    assert pts.current_property == "order"
    assert [row[0] for row in DBSQLite(file=path).load_props("wells")] == ["depth"]
    with pytest.raises(KeyError):
        pts.rename_property("nope", "other")


def test_rename_onto_an_existing_name_is_refused(tmp_path, pts):
    save_as_host(pts, tmp_path / "p.db")
    store = pts.db_sqlite
    before = dict(pts.prop)
    with pytest.raises(ValueError, match="'depth'"):
        pts.rename_property("rank", "depth")
    assert pts.prop == before and list(pts.prop) == list(before) and pts.current_property == "rank"
    assert pts.db_sqlite is store
    pts.rename_property("depth", "depth")     # onto itself: nothing is lost
    assert list(pts.prop) == ["rank", "depth"]


def test_copy_object_is_independent(pts):
    pts.set_survey(object())
    pts.set_axes()
    pts.set_xplot_prop("depth", "rank")
    pts.make_vs3d()
    c = pts.copy_object("copy")
    assert type(c) is Point and c.name == "copy"
    assert c.atom_style is pts.atom_style
    assert c.survey is None and c.axes is None and c.xplot_prop is None and c.vs3d == {}
    assert c.current_property == "rank" and list(c.prop) == ["depth", "rank"]
    for name in c.prop:
        assert c.prop[name]["array1d"] is not pts.prop[name]["array1d"]
        assert c.prop[name]["colorClip"] == pts.prop[name]["colorClip"]
        assert c.prop[name]["colorGradient"] is pts.prop[name]["colorGradient"]
    c.prop["depth"]["array1d"][0] = 99
    c.get_vertexes()[0, 0] = 99
    c.xyz_range[0, 0] = 99
    assert pts.prop["depth"]["array1d"][0] == 2 and pts.get_vertexes()[0, 0] == 0 and pts.xyz_range[0, 0] == 0
    assert c.vertexes["xyzLST"] == c.vertexes["xyzLMT"] - LMT_LST_DELTA


def test_copy_of_an_empty_point_set_keeps_none():
    c = Point("empty").copy_object("copy")
    assert c.get_vertexes() is None and c.xyz_range is None


def test_copy_module_hooks(pts):
    for made in (copy.copy(pts), copy.deepcopy(pts), pts.__deepcopy__()):
        assert type(made) is Point and made.name == "wells"
        assert made.get_vertexes() is None and made.prop == {}
    seen = []
    real = copy.deepcopy
    try:
        copy.deepcopy = lambda obj, memodict=None: seen.append(memodict) or real(obj, memodict)
        pts.__deepcopy__()
        pts.__deepcopy__()
    finally:
        copy.deepcopy = real
    memos = [m for m in seen if m is not None]     # (the new objects' style copies pass none)
    assert len(memos) == 2 and memos[0] is memos[1] and isinstance(memos[0], dict)
