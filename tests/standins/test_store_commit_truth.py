"""What a commit says is what the file holds: a COMMIT interrupted at any
step, a rollback a callback makes inside a save, an isolation level set
to None behind the store; and rows edited behind the store are refused
at load, each error naming the project file."""
import sqlite3

import numpy as np
import pytest

from korvo_plugins.projectstore import ProjectStore
from store_support import store_with_cube


def held_objects(path):
    """The object names the file `path` holds, read by a plain connection."""
    con = sqlite3.connect(str(path))
    try:
        return {row[0] for row in con.execute("SELECT name FROM records")}
    finally:
        con.close()


def interrupting(con, step):
    """A progress handler on `con` that interrupts SQLite at its `step`-th
    call (once)."""
    calls = [0]

    def handler():
        calls[0] += 1
        return calls[0] == step
    con.set_progress_handler(handler, 1)


# A commit of one pending save takes about two dozen steps: each is hit once.
@pytest.mark.parametrize("step", range(1, 31))
def test_a_commit_interrupted_at_any_step_says_what_the_file_holds(tmp_path, step):
    path = tmp_path / "p.db"
    store = store_with_cube(path)
    store.save_geom("wells", "Point")
    con = store.connect
    interrupting(con, step)
    try:
        con.commit()
        said = None
    except sqlite3.Error as exc:
        said = str(exc)
    con.set_progress_handler(None, 1)
    if said is None:
        assert "wells" in held_objects(path)
    else:
        assert str(path) in said
        if "nothing was committed" in said:
            assert "wells" not in held_objects(path)
        else:
            assert "stay pending" in said, said
    try:
        con.commit()        # nothing more to say, or the saves kept pending
    except sqlite3.Error as exc:
        pytest.fail("second commit: {}; the file holds {}".format(exc, held_objects(path)))
    store.save_geom("tops", "Label")        # the store takes saves again
    con.commit()
    con.close()
    assert {"cube", "tops"} <= held_objects(path)


def rollback_at(store, when):
    """Makes the first store call of the save roll the transaction back
    `when` ("before" it writes, or "after" its first write) as a callback
    would."""
    save_geom = store.save_geom

    def calling_back(name, value):
        if when == "before":
            store.connect.rollback()
        save_geom(name, value)
        if when == "after":
            store.connect.rollback()
    store.save_geom = calling_back


@pytest.mark.parametrize("when", ["before", "after"])
@pytest.mark.parametrize("pending", [True, False], ids=["saves pending", "nothing pending"])
def test_a_rollback_inside_a_save_fails_the_save_and_the_commit(tmp_path, when, pending):
    path = tmp_path / "p.db"
    store = store_with_cube(path)
    if pending:
        store.save_geom("wells", "Point")
    token = store.begin_save("tops")
    rollback_at(store, when)
    with pytest.raises(sqlite3.OperationalError, match="rolled back"):
        store.save_geom("tops", "Label")
        store.save_cprop("tops", "name")
        store.end_save(token)
    store.undo_save(token)
    if pending:
        with pytest.raises(sqlite3.OperationalError, match="the saves since the last commit are lost"):
            store.connect.commit()
    else:
        store.connect.commit()
    assert held_objects(path) == {"cube"}
    del store.save_geom
    store.save_geom("later", "Point")       # the store takes saves again
    store.connect.commit()
    store.connect.close()
    assert held_objects(path) == {"cube", "later"}


def lose_the_pending_saves(store):
    """A save that a rollback ends after its first write: the saves pending
    before it are lost, which the store keeps for the commit."""
    token = store.begin_save("tops")
    store.save_geom("tops", "Label")
    sqlite3.Connection.rollback(store.connect)      # a callback's, unseen
    with pytest.raises(sqlite3.OperationalError, match="rolled back"):
        store.save_cprop("tops", "name")
    store.undo_save(token)


@pytest.mark.parametrize("inside", [False, True], ids=["after a loss", "inside a save"])
def test_isolation_level_none_commits_only_through_the_store(tmp_path, inside):
    path = tmp_path / "p.db"
    store = store_with_cube(path)
    store.save_geom("wells", "Point")
    if inside:
        token = store.begin_save("tops")
        store.save_geom("tops", "Label")
        with pytest.raises(RuntimeError, match="the save of 'tops' is under way.*a change to autocommit"):
            store.connect.isolation_level = None
        assert held_objects(path) == {"cube"}       # nothing of it is durable
        store.end_save(token)
        store.connect.commit()
        assert held_objects(path) == {"cube", "wells", "tops"}
    else:
        lose_the_pending_saves(store)
        store.save_geom("later", "Point")       # written after the loss
        with pytest.raises(sqlite3.OperationalError, match="nothing was committed"):
            store.connect.isolation_level = None
        assert held_objects(path) == {"cube"}
    store.connect.close()


def edit(path, sql, *args):
    """Change the file `path` behind the store."""
    con = sqlite3.connect(str(path))
    con.execute(sql, args)
    con.commit()
    con.close()


def three_props(path):
    store = store_with_cube(path)
    store.save_props("cube", {n: {"a": [float(i)], "colorClip": [i, i + 1]}
                              for i, n in enumerate(("vel", "den", "amp"))}, "a")
    store.save_geom("survey", "Survey")
    store.save_sgmt("survey", {"P1_CRSX": 1000.0})
    store.connect.commit()
    store.connect.close()


# (what is edited, the statement, the load that must refuse it, its message)
EDITS = {
    "a property's position": (
        "UPDATE props SET position = 2 - position WHERE name = 'cube'",
        lambda s: s.load_props("cube"), "its row holds the position 0, its value 2"),
    "a record's cleared checksum and value": (
        "UPDATE records SET row_checksum = NULL, value = '{\"P1_CRSX\": 5.0}' WHERE component = 'sgmt'",
        lambda s: s.begin_load("survey"), "its checksum is gone"),
    "a property's cleared checksum": (
        "UPDATE props SET row_checksum = NULL WHERE prop_name = 'den'",
        lambda s: s.begin_load("cube"), "its checksum is gone"),
    "a geom row's cleared checksum": (
        "UPDATE records SET row_checksum = NULL WHERE component = 'geom' AND name = 'survey'",
        lambda s: s.begin_load("survey"), "its checksum is gone"),
}


@pytest.mark.parametrize("case", EDITS)
def test_a_row_edited_behind_the_store_is_refused(tmp_path, case):
    path = tmp_path / "p.db"
    three_props(path)
    sql, load, text = EDITS[case]
    edit(path, sql)
    store = ProjectStore(file=str(path))
    with pytest.raises(ValueError, match=text) as caught:
        load(store)
    assert str(path) in str(caught.value)
    store.connect.close()


# The key a table's own index keeps of each row, and that key's clause.
KEYS = {
    "records": ("name, component", ", PRIMARY KEY (name, component)"),
    "props": ("name, prop_name", ", PRIMARY KEY (name, prop_name)"),
    "arrays": ("name, component, key", ", UNIQUE (name, component, key)"),
}


def schema_edited(path, *rows):
    """Set (name, type, sql) of each schema row of the file `path`."""
    con = sqlite3.connect(str(path))
    con.execute("PRAGMA writable_schema = ON")
    for name, new_name, sql in rows:
        con.execute("UPDATE sqlite_master SET name = ?, sql = ? WHERE name = ?", (new_name, sql, name))
    con.commit()
    con.close()


def renamed_behind_its_index(path, table, old, new):
    """Rename the rows of `table` named `old` to `new` in the table alone,
    its index left as it was (as a flipped bit in a table page leaves it):
    the index is made a partial index on no row meanwhile."""
    columns, clause = KEYS[table]
    auto = "sqlite_autoindex_{}_1".format(table)
    con = sqlite3.connect(str(path))
    sql = con.execute("SELECT sql FROM sqlite_master WHERE name = ?", (table,)).fetchone()[0]
    con.close()
    schema_edited(path, (table, table, sql.replace(clause, "")),
                  (auto, "held_key", "CREATE UNIQUE INDEX held_key ON {} ({}) WHERE 0".format(table, columns)))
    edit(path, "UPDATE {} SET name = ? WHERE name = ?".format(table), new, old)
    schema_edited(path, (table, table, sql), ("held_key", auto, None))


@pytest.mark.parametrize("table, load", [
    ("records", lambda s: s.load_sgmt("survey")),
    ("props", lambda s: s.load_props("survey")),
    ("arrays", lambda s: s.load_props("survey")),
])
def test_a_table_and_its_index_that_disagree_are_refused(tmp_path, table, load):
    path = tmp_path / "p.db"
    store = store_with_cube(path)
    store.save_sgmt("survey", {"P1_CRSX": 1000.0})
    store.save_props("survey", {"p": {"a": np.arange(3.0)}}, "a")
    store.connect.commit()
    store.connect.close()
    renamed_behind_its_index(path, table, "survey", "survez")
    store = ProjectStore(file=str(path))
    with pytest.raises(ValueError, match="the table and its index disagree"):
        load(store)
    store.connect.close()
