"""The store knows its file's tables once per connection: saves after the
first look nothing of the schema (nor the file's pages) up, counted with
SQLite's trace of the statements run, and tables a save made and that were
taken back are made again by the next save."""

import numpy as np
import pytest

from korvo_plugins.projectstore import ProjectStore
from store_support import as_earlier_build, loaded

LOOKUPS = ("sqlite_master", "table_info", "page_count")


def save(store, name, values=np.arange(6.0)):
    store.save_geom(name, "Point")
    store.save_props(name, {"p": {"a": values}}, "a")


def lookups(store, call):
    """The statements `call()` runs on the store's connection that look at
    the schema or the file's pages."""
    statements = []
    store.connect.set_trace_callback(statements.append)
    try:
        call()
    finally:
        store.connect.set_trace_callback(None)
    return [s for s in statements if any(word in s for word in LOOKUPS)]


def committed_file(path):
    store = ProjectStore(file=str(path))
    save(store, "first")
    store.connect.commit()
    store.connect.close()


def a_store_file(path):
    committed_file(path)


def a_new_file(path):
    pass


def an_earlier_builds_file(path):
    committed_file(path)
    as_earlier_build(path)


@pytest.mark.parametrize("made", [a_store_file, a_new_file, an_earlier_builds_file])
def test_saves_after_the_first_look_up_nothing_of_the_schema(tmp_path, made):
    path = tmp_path / "p.db"
    made(path)
    store = ProjectStore(file=str(path))
    lookups(store, lambda: save(store, "a"))
    assert lookups(store, lambda: save(store, "b")) == []       # in the same transaction
    assert lookups(store, store.connect.commit) == []
    assert lookups(store, lambda: (save(store, "c"), store.load_props("c"))) == []
    store.connect.commit()
    store.connect.close()
    assert [loaded(path, n).tolist() for n in "abc"] == [list(range(6))] * 3


def rolled_back(store):
    """The save that made the tables, pending, and a rollback."""
    save(store, "a")
    store.connect.rollback()


def put_back(store):
    """Inside a transaction the caller opened, a save that made the tables
    and whose later call raises: the save is taken back whole (as an
    object's save is), the transaction goes on."""
    store.connect.execute("BEGIN")
    token = store.begin_save("a")
    store.save_geom("a", "Point")
    with pytest.raises(TypeError):
        store.save_props("a", {"p": {"a": np.ma.masked_array([1.0])}}, "a")
    store.undo_save(token)
    assert store.connect.in_transaction


@pytest.mark.parametrize("undo", [rolled_back, put_back])
def test_tables_a_save_made_and_that_were_taken_back_are_made_again(tmp_path, undo):
    path = tmp_path / "p.db"
    store = ProjectStore(file=str(path))
    undo(store)
    assert store.connect.execute("SELECT count(*) FROM sqlite_master").fetchone()[0] == 0
    save(store, "b")
    store.connect.commit()
    store.connect.close()
    assert loaded(path, "b").tolist() == list(range(6))
