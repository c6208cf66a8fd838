"""The store's tables, the file's layout, and the upgrade of files earlier
builds wrote.

File: 64 KiB pages and incremental auto-vacuum (both set while the file
is empty) and SQLite's default rollback journal, which copies only pages
that existed at the last commit; WAL would write every array twice.

A row written before its table had a checksum column (earlier builds:
`_ADDED_COLUMNS`) loads unchecked, and an object saved before objects kept
a list of their rows (`saved_rows`) loads without that check; the first
save into such a file adds the missing columns, and the rows it writes
carry their checksums. An
earlier build refuses a file that has columns it does not know ("the
database holds tables of its own", FileExistsError) before it reads or
writes anything.
"""
import errno
import sqlite3

_SCHEMA = (
    "CREATE TABLE IF NOT EXISTS records (name TEXT NOT NULL, "
    "component TEXT NOT NULL, value TEXT NOT NULL, to_project INTEGER, "
    "to_object INTEGER, row_checksum INTEGER, saved_rows TEXT, "
    "PRIMARY KEY (name, component))",
    "CREATE TABLE IF NOT EXISTS props (name TEXT NOT NULL, "
    "prop_name TEXT NOT NULL, position INTEGER NOT NULL, value TEXT NOT NULL, "
    "to_project INTEGER, to_object INTEGER, row_checksum INTEGER, "
    "PRIMARY KEY (name, prop_name))",
    "CREATE TABLE IF NOT EXISTS arrays (id INTEGER PRIMARY KEY, "
    "name TEXT NOT NULL, component TEXT NOT NULL, key TEXT NOT NULL, "
    "kind TEXT NOT NULL, dtype TEXT NOT NULL, shape TEXT NOT NULL, "
    "layout TEXT NOT NULL, nbytes INTEGER NOT NULL, checksums TEXT, "
    "row_checksum INTEGER, UNIQUE (name, component, key))",
    "CREATE TABLE IF NOT EXISTS chunks (array_id INTEGER NOT NULL, "
    "idx INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (array_id, idx))",
)
# Columns later builds added (checksums, then the saved rows), one group
# per build, oldest first: (table, column, type). A file that lacks them
# gains them, in this order, with its first save; rows written before load
# unchecked. SQLite puts an added column after the last one, so an upgraded
# table reads as one made by _SCHEMA.
_ADDED_COLUMN_GROUPS = (
    (("arrays", "checksums", "TEXT"),),
    (("records", "row_checksum", "INTEGER"),
     ("props", "row_checksum", "INTEGER"),
     ("arrays", "row_checksum", "INTEGER")),
    (("records", "saved_rows", "TEXT"),),
)
_ADDED_COLUMNS = tuple(c for group in _ADDED_COLUMN_GROUPS for c in group)
# The pointer map of incremental auto-vacuum names the next page of an
# array's chain, so freeing a replaced array need not read its pages (no
# page is moved, the file never shrinks by itself). Given in the
# transaction that writes the file's first page, where it takes effect and
# is undone with it (on open it would write the header of a new or empty
# file at once): as the first write of a transaction on a file without
# pages (`transactions`), and before the first table.
_NEW_FILE_LAYOUT = "PRAGMA auto_vacuum = INCREMENTAL"


def _schema_rows(con):
    return {row for row in con.execute(
        "SELECT type, name, tbl_name, sql FROM sqlite_master")}


def _store_schemas():
    """The schema rows of a store's tables (with SQLite's own indexes): as
    written now, and as written by each earlier build, before each group
    of checksum columns (newest first)."""
    con = sqlite3.connect(":memory:")
    try:
        for sql in _SCHEMA:
            con.execute(sql)
        schemas = [frozenset(_schema_rows(con))]
        for group in reversed(_ADDED_COLUMN_GROUPS):
            for table, column, _ in reversed(group):
                con.execute("ALTER TABLE {} DROP COLUMN {}".format(
                    table, column))
            schemas.append(frozenset(_schema_rows(con)))
        return frozenset(schemas)
    finally:
        con.close()


_STORE_SCHEMAS = _store_schemas()


def _check_own_schema(con, path):
    """Refuse an SQLite database that holds anything but a store's tables:
    saves would add tables to another application's database, or write
    into a table of its own that happens to be named and shaped alike."""
    rows = _schema_rows(con)
    if rows and rows not in _STORE_SCHEMAS:
        raise FileExistsError(errno.EEXIST, "Not a project store: the "
                              "database holds tables of its own", path)


class _Tables:
    """The store's methods that make, upgrade and ask after its tables."""

    def create_tables(self):
        """Make the tables; an empty schema is committed at once unless the
        caller has writes pending (then it lasts with the caller's)."""
        with self._alone_committed():
            self._create()

    def _create(self):
        con = self.connect
        if self._has_tables():
            for table, column, kind in _ADDED_COLUMNS:
                if not self._has_column(table, column):
                    con.execute("ALTER TABLE {} ADD COLUMN {} {}".format(
                        table, column, kind))
            return
        if con.execute("SELECT count(*) FROM sqlite_master").fetchone()[0] == 0:
            con.execute(_NEW_FILE_LAYOUT)
        for sql in _SCHEMA:
            con.execute(sql)

    def _has_tables(self):
        row = self.connect.execute(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
            "name IN ('records', 'props', 'arrays', 'chunks')").fetchone()
        return row[0] == len(_SCHEMA)

    def _has_column(self, table, column):
        return self.connect.execute(
            "SELECT count(*) FROM pragma_table_info(?) WHERE name = ?",
            (table, column)).fetchone()[0] == 1

    def _key_of(self, table, rowid, columns):
        """The `columns` of the row `rowid` of `table` as the table holds
        them: a query that finds a row through an index reads the indexed
        columns from the index, so a row found by its key is read again
        by its rowid to learn whether the table and the index agree."""
        return self.connect.execute(
            "SELECT {} FROM {} WHERE rowid = ?".format(columns, table),
            (rowid,)).fetchone()

    def _column(self, table, column):
        """`column` to select from `table`: NULL in a file that predates it."""
        return column if self._has_column(table, column) else "NULL"
