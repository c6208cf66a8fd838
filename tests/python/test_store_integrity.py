"""Every fact a project store file holds is checked as it loads: a changed
arrays, records or props row fails its row checksum with a ValueError
naming the object and the component, and the object stays as it was; so
does a row gone from those its object's save listed, or an array that
lost its checksums; what a row cannot change (the flags) loads as saved.
Each object refuses, before it changes anything, a stored value it cannot
hold at all, and loads whatever else its own saves can give. Files
written by earlier builds (before row checksums, before chunk checksums,
before lists of saved rows) still load."""
import sqlite3

import numpy as np
import pytest

import cube_fixtures
import store_fixture_objects as fixture
from gsurface_support import depth_grid, laid_surface
from hostile_support import state
from korvo_plugins.projectstore import ProjectStore
from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.zedirid.label import Label
from store_support import as_earlier_build, assert_load_fails_unchanged, load_as_host, save_as_host, small_set



def held_surface():
    s = laid_surface(name="horizon", grid=depth_grid(top=900.0))
    s.add_property("held", array=np.ones((4, 5)))
    return s


# An object of each kind saved in the fixture file, under its name, holding other data.
HELD = {
    "survey": lambda: cube_fixtures.cube_survey("down", name="survey"),
    "cube": lambda: cube_fixtures.make_cube(name="cube", props=("held",)),
    "wells": lambda: small_set(Point, "wells", np.full((3, 3), 5.0), "held", np.arange(3.0)),
    "tops": lambda: small_set(Label, "tops", np.full((3, 3), 5.0), texts=["x", "y", "z"]),
    "horizon": held_surface,
}


@pytest.fixture
def saved(tmp_path):
    """A file holding the five fixture objects, as this build saves them."""
    path = str(tmp_path / "project.db")
    fixture.save_fixture_objects(path)
    return path


def run_sql(path, sql):
    con = sqlite3.connect(path)
    assert con.execute(sql).rowcount > 0
    con.commit()
    con.close()


ROW = r"corrupt {} \(.*project store '.*project.db'\): its row does not match its checksum"
ARRAY = r"corrupt array {!r} of {!r} \(component {!r}, project store '.*project.db'\): its row does not match"

# (what changed, object, SQL, the error's text or None: loads as saved)
CHANGED_ROWS = [
    ("dtype", "cube", "UPDATE arrays SET dtype = '<i4' WHERE name = 'cube' AND key = 'vel'",
     ARRAY.format("vel", "cube", "props")),
    ("byte order", "cube", "UPDATE arrays SET dtype = '>f4' WHERE name = 'cube' AND key = 'vel'",
     ARRAY.format("vel", "cube", "props")),
    ("layout", "horizon", "UPDATE arrays SET layout = 'F' WHERE name = 'horizon' AND component = 'gridz'",
     ARRAY.format("array", "horizon", "gridz")),
    ("shape", "wells", "UPDATE arrays SET shape = '[3, 4]' WHERE name = 'wells' AND component = 'vtx'",
     ARRAY.format("xyz", "wells", "vtx")),
    ("byte count", "tops", "UPDATE arrays SET nbytes = 48 WHERE name = 'tops' AND component = 'lbl'",
     ARRAY.format("label", "tops", "lbl")),
    ("chunk checksums", "cube", "UPDATE arrays SET checksums = NULL WHERE name = 'cube' AND key = 'mask'",
     ARRAY.format("mask", "cube", "props")),
    ("section number record", "cube",
     "UPDATE records SET value = replace(value, '102', '103') WHERE name = 'cube' AND component = 'secno'",
     ROW.format("record 'secno' of 'cube'")),
    ("geometry record", "survey", "UPDATE records SET value = value || ' ' WHERE component = 'sgmt'",
     ROW.format("record 'sgmt' of 'survey'")),
    ("text style record", "tops", "UPDATE records SET value = value || ' ' WHERE component = 'tsty'",
     ROW.format("record 'tsty' of 'tops'")),
    ("property row", "wells", "UPDATE props SET value = value || ' ' WHERE name = 'wells'",
     ROW.format("property 'depth' of 'wells'")),
    ("flags of properties", "cube", "UPDATE props SET to_project = 0, to_object = 1 WHERE name = 'cube'", None),
    ("flags of vertexes", "tops", "UPDATE records SET to_object = 1 WHERE name = 'tops' AND component = 'vtx'",
     None),
]


GONE = r"corrupt {} \(.*project store '.*project.db'\): the object was saved with it, and it is gone"
ARRAY_GONE = r"corrupt array {!r} of {!r} \(component {!r}, project store '.*project.db'\): the object was saved with it, and it is gone"
NO_CHECKSUMS = r"corrupt array {!r} of {!r} \(component {!r}, project store '.*project.db'\): its checksums are gone"

# Rows gone, and checksums cleared, of an object saved by this build, which
# lists its rows: (what is gone, object, SQL, the error's text or None)
GONE_ROWS = [
    ("a property row", "cube", "DELETE FROM props WHERE name = 'cube' AND prop_name = 'vel'",
     GONE.format("property 'vel' of 'cube'")),
    ("every property row", "wells", "DELETE FROM props WHERE name = 'wells'", GONE.format("property 'depth' of 'wells'")),
    ("the current property", "cube", "DELETE FROM records WHERE name = 'cube' AND component = 'cprop'",
     GONE.format("record 'cprop' of 'cube'")),
    ("the section numbers", "cube", "DELETE FROM records WHERE name = 'cube' AND component = 'secno'",
     GONE.format("record 'secno' of 'cube'")),
    ("the atom style", "wells", "DELETE FROM records WHERE name = 'wells' AND component = 'atom'",
     GONE.format("record 'atom' of 'wells'")),
    ("the texts", "tops", "DELETE FROM records WHERE name = 'tops' AND component = 'lbl'",
     GONE.format("record 'lbl' of 'tops'")),
    ("the text style", "tops", "DELETE FROM records WHERE name = 'tops' AND component = 'tsty'",
     GONE.format("record 'tsty' of 'tops'")),
    ("the surface style", "horizon", "DELETE FROM records WHERE name = 'horizon' AND component = 'ssty'",
     GONE.format("record 'ssty' of 'horizon'")),
    ("the array of a property", "cube", "DELETE FROM arrays WHERE name = 'cube' AND key = 'vel'",
     ARRAY_GONE.format("vel", "cube", "props")),
    ("the array of vertexes", "wells", "DELETE FROM arrays WHERE name = 'wells' AND component = 'vtx'",
     ARRAY_GONE.format("xyz", "wells", "vtx")),
    ("both checksums of a property", "cube",
     "UPDATE arrays SET checksums = NULL, row_checksum = NULL WHERE name = 'cube' AND key = 'vel'",
     NO_CHECKSUMS.format("vel", "cube", "props")),
    ("the row checksum of vertexes", "wells", "UPDATE arrays SET row_checksum = NULL WHERE component = 'vtx'",
     NO_CHECKSUMS.format("xyz", "wells", "vtx")),
    ("the row checksum of texts", "tops", "UPDATE arrays SET row_checksum = NULL WHERE component = 'lbl'",
     NO_CHECKSUMS.format("label", "tops", "lbl")),
    ("the row checksum of a depth grid", "horizon", "UPDATE arrays SET row_checksum = NULL WHERE component = 'gridz'",
     NO_CHECKSUMS.format("array", "horizon", "gridz")),
    ("the list of saved rows", "cube", "UPDATE records SET saved_rows = NULL WHERE name = 'cube'",
     ROW.format("record 'geom' of 'cube'")),
    ("rows of other objects", "cube", "DELETE FROM props WHERE name != 'cube'", None),
    ("records of other objects", "wells", "DELETE FROM records WHERE name != 'wells'", None),
]


@pytest.mark.parametrize("what, name, sql, text", CHANGED_ROWS + GONE_ROWS,
                         ids=[c[0] for c in CHANGED_ROWS + GONE_ROWS])
def test_a_changed_row_fails_clearly_or_loads_as_saved(qapp, saved, what, name, sql, text):
    want = state(load_as_host(HELD[name](), saved, save=False))
    run_sql(saved, sql)
    if text is None:
        assert state(load_as_host(HELD[name](), saved, save=False)) == want
    else:
        assert_load_fails_unchanged(HELD[name](), saved, ValueError, text)


DAMAGED = r"corrupt {} \(.*project store '.*project.db'\): {}"
DAMAGED_ARRAY = r"corrupt array {!r} of {!r} \(component {!r}, project store '.*project.db'\): its {} column holds {}"
BLOB = "CAST({0} AS BLOB)"
CUT = "substr({0}, 1, 9)"

# (what, object, table, column, its damage, where: which rows, checksum kept, the error's text)
DAMAGED_ROWS = [
    ("record as a BLOB", "cube", "records", "value", BLOB, "component = 'secno'", True,
     DAMAGED.format("record 'secno' of 'cube'", "its value column holds bytes")),
    ("property as a BLOB", "wells", "props", "value", BLOB, "prop_name = 'depth'", True,
     DAMAGED.format("property 'depth' of 'wells'", "its value column holds bytes")),
    ("array dtype as a BLOB", "cube", "arrays", "dtype", BLOB, "key = 'vel'", True,
     DAMAGED_ARRAY.format("vel", "cube", "props", "dtype", "bytes")),
    ("array shape as a BLOB", "horizon", "arrays", "shape", BLOB, "component = 'gridz'", False,
     DAMAGED_ARRAY.format("array", "horizon", "gridz", "shape", "bytes")),
    ("chunk checksums as a BLOB", "tops", "arrays", "checksums", BLOB, "component = 'lbl'", True,
     DAMAGED_ARRAY.format("label", "tops", "lbl", "checksums", "bytes")),
    ("byte count as text", "wells", "arrays", "nbytes", "'many'", "component = 'vtx'", False,
     DAMAGED_ARRAY.format("xyz", "wells", "vtx", "nbytes", "str")),
    ("record cut without a checksum", "survey", "records", "value", CUT, "component = 'sgmt'", False,
     DAMAGED.format("record 'sgmt' of 'survey'", "")),
    ("property cut without a checksum", "wells", "props", "value", CUT, "prop_name = 'depth'", False,
     DAMAGED.format("property 'depth' of 'wells'", "")),
    ("record cut with its checksum", "cube", "records", "value", CUT, "component = 'secno'", True,
     DAMAGED.format("record 'secno' of 'cube'", "its row does not match its checksum")),
]


@pytest.mark.parametrize("what, name, table, column, damage, where, checksum, text", DAMAGED_ROWS,
                         ids=[c[0] for c in DAMAGED_ROWS])
def test_a_damaged_row_of_any_type_fails_naming_the_object_and_component(
        qapp, saved, what, name, table, column, damage, where, checksum, text):
    kept = "" if checksum else ", row_checksum = NULL"
    run_sql(saved, "UPDATE {} SET {} = {}{} WHERE name = '{}' AND {}".format(
        table, column, damage.format(column), kept, name, where))
    assert_load_fails_unchanged(HELD[name](), saved, ValueError, text)


def test_a_damaged_list_of_rows_fails_the_listing_naming_it(qapp, saved):
    run_sql(saved, "UPDATE records SET saved_rows = CAST(saved_rows AS BLOB) WHERE name = 'cube'")
    store = ProjectStore(file=saved)
    with pytest.raises(ValueError, match=DAMAGED.format("record 'geom' of 'cube'", "its saved_rows column holds bytes")):
        store.list_objects()
    store.connect.close()


def test_a_row_without_a_checksum_loads_unchecked(qapp, saved):
    # as a row an earlier build wrote: the checksum column is there, empty
    want = state(load_as_host(HELD["cube"](), saved, save=False))
    run_sql(saved, "UPDATE records SET value = value || ' ', row_checksum = NULL, saved_rows = NULL "
                   "WHERE name = 'cube'")
    assert state(load_as_host(HELD["cube"](), saved, save=False)) == want


def remove_property(path):
    dob = load_as_host(HELD["wells"](), path, save=False)
    dob.remove_property("depth")        # opens, removes and closes the store uncommitted


def save_left_as_stored(path):
    dob = fixture.wells()
    dob.set_vertexes(np.zeros((9, 3)))
    dob.set_database(path)
    dob.open_sqlite()
    dob.save_to_sqlite(to_project=False, to_object=False)
    dob.commit_sqlite()
    dob.close_sqlite()


@pytest.mark.parametrize("change, props", [(remove_property, []), (save_left_as_stored, ["depth"])],
                         ids=["a property removed", "a save leaving rows as stored"])
def test_a_removal_or_a_save_keeps_the_list_of_rows_whole(qapp, saved, change, props):
    want = state(fixture.wells().vertexes["xyz"])
    change(saved)
    back = load_as_host(Point("wells"), saved, save=False)
    assert list(back.prop) == props and state(back.vertexes["xyz"]) == want


def test_an_object_saved_before_rows_were_listed_loads_as_before(qapp, saved):
    as_earlier_build(saved, builds=1)
    run_sql(saved, "DELETE FROM props WHERE name = 'cube' AND prop_name = 'mask'")
    assert list(load_as_host(Cube("cube"), saved, save=False).prop) == ["vel"]


def write(call, *args):
    """A store call writing (with its checksums) a value of the saved file."""
    def run(path):
        store = ProjectStore(file=path)
        getattr(store, call)(*args)
        store.connect.commit()
        store.connect.close()
    return run


def vertexes_are(value):
    return lambda dob: np.array_equal(np.asarray(dob.vertexes["xyz"]), value)


VTX = r"{} cannot load its vertexes \(component 'vtx'\): \"xyz\" must be n x 3 numbers, not {}"
GRID = r"Gsurface 'horizon' cannot load its depth grid \(component 'gridz'\): \"array\" must be None or a 2-D " \
       r"array, not {}"
SECNO = r"Cube 'cube' cannot load its section numbers \(component 'secno'\): {}"
ROWS_4 = [[1, 2, -3], [4, 5, -6], [7, 8, -9], [1, 1, -1]]

# (case, object, what is written, error (None: it loads), its text or a test of the loaded object)
OBJECT_CHECKS = [
    ("xyz of one axis", "wells", write("save_vtx", "wells", {"xyz": np.arange(12.0)}),
     ValueError, VTX.format("Point 'wells'", r"an array of shape \(12,\) and dtype float64")),
    ("xyz of dates", "wells", write("save_vtx", "wells", {"xyz": np.zeros((4, 3), "M8[D]")}),
     ValueError, VTX.format("Point 'wells'", r"an array of shape \(4, 3\) and dtype datetime64\[D\]")),
    ("xyz of complex numbers", "wells", write("save_vtx", "wells", {"xyz": np.zeros((4, 3), complex)}),
     ValueError, VTX.format("Point 'wells'", r"an array of shape \(4, 3\) and dtype complex128")),
    ("xyz of ragged rows", "wells", write("save_vtx", "wells", {"xyz": [[1, 2, 3], [4, 5]]}),
     ValueError, VTX.format("Point 'wells'", "a list")),
    ("xyz of texts", "wells", write("save_vtx", "wells", {"xyz": [["a", "b", "c"]] * 4}),
     ValueError, VTX.format("Point 'wells'", "a list")),
    ("xyz as a list of rows", "wells", write("save_vtx", "wells", {"xyz": ROWS_4}),
     None, vertexes_are(ROWS_4)),
    ("xyz of bools", "wells", write("save_vtx", "wells", {"xyz": np.ones((4, 3), bool)}),
     None, vertexes_are(np.ones((4, 3), bool))),
    ("label xyz of one axis", "tops", write("save_vtx", "tops", {"xyz": np.arange(3.0)}),
     ValueError, VTX.format("Label 'tops'", r"an array of shape \(3,\) and dtype float64")),
    ("fewer texts than vertexes", "tops", write("save_lbl", "tops", {"label": ["only one"]}),
     None, lambda dob: dob.vertexes["label"] == ["only one"] and dob.vertexes["xyz"].shape == (3, 3)),
    ("grid of one axis", "horizon", write("save_gridz", "horizon", {"array": np.ones(5)}),
     ValueError, GRID.format(r"an array of shape \(5,\) and dtype float64")),
    ("grid as a list", "horizon", write("save_gridz", "horizon", {"array": [[1.0, 2.0]]}),
     ValueError, GRID.format("a list")),
    ("grid of another shape than its index", "horizon", write("save_gridz", "horizon", {"array": np.ones((2, 7))}),
     None, lambda dob: np.array_equal(dob.gridz["array"], np.ones((2, 7)))),
    ("section number of text", "cube", write("save_secno", "cube", {"iline": "a", "xline": 301, "depth": 1020}),
     ValueError, SECNO.format("'iline' must be a finite number, not 'a'")),
    ("section number not finite", "cube", write("save_secno", "cube", {"depth": float("inf")}),
     ValueError, SECNO.format("'depth' must be a finite number, not inf")),
    ("section number of a bool", "cube", write("save_secno", "cube", {"xline": True}),
     ValueError, SECNO.format("'xline' must be a finite number, not True")),
    ("section numbers not a dict", "cube", write("save_secno", "cube", [102, 301, 1020]),
     ValueError, SECNO.format("not a dict but a list")),
    ("section numbers with another key", "cube",
     write("save_secno", "cube", {"iline": 102, "xline": 301, "depth": 1020, "note": "kept"}),
     None, lambda dob: dob.section_number == {"iline": 102, "xline": 301, "depth": 1020, "note": "kept"}),
    ("no section numbers", "cube", write("save_secno", "cube", None),
     None, lambda dob: dob.section_number == {"iline": 102, "xline": 302, "depth": 1020}),   # the middle
    ("geometry not a dict", "survey", write("save_sgmt", "survey", "a"),
     TypeError, "survey geometry record must be a mapping, got str"),
    ("geometry of parallel axes", "survey",
     write("save_sgmt", "survey", dict(fixture.GEOMETRY, P3_CRSX=2000.0, P3_CRSY=2000.0)),
     ValueError, "IL is parallel to XL."),
]


@pytest.mark.parametrize("case, name, spoil, error, expect", OBJECT_CHECKS, ids=[c[0] for c in OBJECT_CHECKS])
def test_an_object_refuses_only_what_it_cannot_hold(qapp, saved, case, name, spoil, error, expect):
    spoil(saved)
    if error is None:
        assert expect(load_as_host(HELD[name](), saved, save=False))
    else:
        assert_load_fails_unchanged(HELD[name](), saved, error, expect)


# ------------------------------------------------------ earlier builds' files

def loaded(name, path):
    """state() of the object `name` loaded from `path` into an object that
    holds other data, leaving out the store it was loaded from."""
    dob = load_as_host(HELD[name](), path, save=False)
    del dob.db_sqlite, dob.db_sqlite_file
    return state(dob)


def before_row_checksums(path):
    """The file as the build before row checksums wrote it."""
    with open(fixture.DATA + "/store_chunk_checksums.sql") as f:
        return fixture.file_from_dump(f.read(), path)


def before_chunk_checksums(path):
    """The file as the builds before chunk checksums wrote it."""
    as_earlier_build(before_row_checksums(path))
    return path


def some_arrays_before_chunk_checksums(path):
    """A file of the builds before chunk checksums into which the build
    after them saved the point set again: its arrays alone are checked."""
    before_row_checksums(path)
    con = sqlite3.connect(path)
    con.execute("UPDATE arrays SET checksums = NULL WHERE name != 'wells'")
    con.commit()
    con.close()
    return path


@pytest.mark.parametrize("earlier", [before_row_checksums, before_chunk_checksums,
                                     some_arrays_before_chunk_checksums])
def test_files_of_earlier_builds_load_and_gain_checksums_with_a_save(qapp, tmp_path, saved, earlier):
    path = earlier(str(tmp_path / "earlier.db"))
    for name in fixture.NAMES:
        assert loaded(name, path) == loaded(name, saved), name
    save_as_host(fixture.cube(), path)
    con = sqlite3.connect(path)
    unchecked = {table: {r[0] for r in con.execute(
        "SELECT DISTINCT name FROM {} WHERE row_checksum IS NULL".format(table))}
        for table in ("records", "props", "arrays")}
    con.close()
    assert not any("cube" in names for names in unchecked.values())
    assert "tops" in unchecked["records"] and "tops" in unchecked["arrays"]   # not saved again
    for name in fixture.NAMES:
        assert loaded(name, path) == loaded(name, saved), name
