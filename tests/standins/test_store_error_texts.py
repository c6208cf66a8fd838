"""Every error of the store names the project file and says what failed,
also where SQLite or Python give no text of their own."""
import re
import sqlite3

import numpy as np
import pytest

from korvo_plugins.projectstore import ProjectStore
from store_support import store_with_cube


def schema_not_utf8(path):
    """A store file whose schema text holds a byte UTF-8 has no place for
    (in a comment of the records table's statement)."""
    store_with_cube(path).connect.close()
    con = sqlite3.connect(str(path))
    con.execute("PRAGMA writable_schema = ON")
    con.execute("UPDATE sqlite_master SET sql = CAST(CAST(sql AS BLOB) || X'202F2AFF2A2F' AS TEXT) "
                "WHERE name = 'records'")
    con.commit()
    con.close()


def out_of_memory_in_a_write(store):
    """The next array write meets SQLite out of memory, which rolls the
    whole transaction back and says nothing (a MemoryError without text)."""
    def failing(*args):
        sqlite3.Connection.rollback(store.connect)
        raise MemoryError()
    store._replace_arrays = failing


def test_a_schema_that_is_not_utf8_is_refused_naming_the_file(tmp_path):
    path = tmp_path / "p.db"
    schema_not_utf8(path)
    with pytest.raises(sqlite3.Error, match="Project store '{}': cannot read the file's schema: .*UTF-8".format(
            re.escape(str(path)))):
        ProjectStore(file=str(path))


@pytest.mark.parametrize("pending", [False, True], ids=["alone", "after another save"])
def test_a_write_out_of_memory_says_what_failed(tmp_path, pending):
    path = tmp_path / "p.db"
    store = store_with_cube(path)
    if pending:
        store.save_geom("wells", "Point")
    out_of_memory_in_a_write(store)
    with pytest.raises(sqlite3.OperationalError, match="Project store '{}': cannot write 'p': MemoryError; SQLite "
                       "rolled back the whole transaction".format(re.escape(str(path)))):
        store.save_props("p", {"a": {"v": np.arange(3.0)}}, "v")
    store.connect.close()


def test_a_lock_met_opening_names_the_file_in_sqlites_words(tmp_path, monkeypatch):
    path = tmp_path / "p.db"
    store_with_cube(path).connect.close()
    monkeypatch.setattr(ProjectStore, "busy_timeout", 0.05)
    other = sqlite3.connect(str(path))
    other.execute("BEGIN EXCLUSIVE")        # another connection writes
    try:
        with pytest.raises(sqlite3.OperationalError, match="Project store '{}': cannot read the file: database is "
                           "locked".format(re.escape(str(path)))) as raised:
            ProjectStore(file=str(path))
        assert raised.value.sqlite_errorcode == sqlite3.SQLITE_BUSY
    finally:
        other.rollback()
        other.close()
    ProjectStore(file=str(path)).connect.close()    # opens once the lock is gone
