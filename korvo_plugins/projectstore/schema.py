"""The store's tables, the file's layout, the upgrade of files earlier
builds wrote, and what a connection knows of them (`Schema`, which the
store's connection owns: saves look nothing of the schema up once it
knows the tables are complete).

File: 64 KiB pages and incremental auto-vacuum (both set while the file
is empty) and SQLite's default rollback journal, which copies only pages
that existed at the last commit; WAL would write every array twice.

A row written before its table had a checksum column (earlier builds:
`_ADDED_COLUMNS`) loads unchecked, and an object saved before objects kept
a list of their rows (`saved_rows`) loads without that check; the first
save into such a file adds the missing columns, and the rows it writes
carry their checksums. An earlier build refuses a file that has columns it
does not know ("the database holds tables of its own", FileExistsError)
before it reads or writes anything.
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
NEW_FILE_LAYOUT = "PRAGMA auto_vacuum = INCREMENTAL"


def _schema_rows(con):
    return {row for row in con.execute(
        "SELECT type, name, tbl_name, sql FROM sqlite_master")}


def _store_schemas():
    """The schema rows of a store's tables (with SQLite's own indexes): as
    written now, then as written by each earlier build, before each group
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
        return tuple(schemas)
    finally:
        con.close()


_CURRENT_SCHEMA, *_ = _SCHEMAS = _store_schemas()
_STORE_SCHEMAS = frozenset(_SCHEMAS)


class Schema:
    """What the file of the connection `con` holds of the store's tables,
    and the making and upgrade of them.

    Known once per connection: a file found holding the tables as this
    build makes them, every added column included, keeps them (no build
    drops a table or a column, and earlier builds refuse such a file), so
    once that is known, from the file's committed state, nothing is looked
    up again. The tables this connection makes or upgrades itself are
    known so while their transaction stands, and for good once it commits
    (`ended`); a transaction that ends otherwise forgets them, and so does
    `forget()`, called when a write that may have made them is put back.
    Any other file (new, empty, of an earlier build) is looked up at each
    question."""

    def __init__(self, con):
        self.con = con
        self.complete = False   # the tables as made now: known
        self.made = None        # the mark of the transaction that made them

    def check_own(self, path):
        """Refuse an SQLite database that holds anything but a store's
        tables (FileExistsError): saves would add tables to another
        application's database, or write into a table of its own that
        happens to be named and shaped alike. Read in a transaction of the
        file's committed state, which it notes."""
        rows = _schema_rows(self.con)
        if rows and rows not in _STORE_SCHEMAS:
            raise FileExistsError(errno.EEXIST, "Not a project store: the "
                                  "database holds tables of its own", path)
        self.complete = rows == _CURRENT_SCHEMA

    def forget(self, made_or_not=False):
        """A write that may have made the tables was put back; with
        `made_or_not`, the connection closed: nothing is known."""
        if made_or_not or self.made is not None:
            self.complete, self.made = False, None

    def ended(self, made):
        """The connection's transaction ended, committed when `made`."""
        if made:
            self.made = None
        else:
            self.forget()

    def known(self):
        """Whether the tables are known to be complete (see the class): a
        transaction that made them and SQLite rolled back by itself has
        not ended through the connection, and is not the open one."""
        made = self.made
        if made is not None and not (self.con.in_transaction and
                                     made is self.con.mark):
            self.forget()
        return self.complete

    def create(self):
        """Make the tables, or add the columns of later builds to those of
        an earlier build's file, in the open write transaction."""
        if self.known():
            return
        con = self.con
        if self.has_tables():
            for table, column, kind in _ADDED_COLUMNS:
                if not self.has_column(table, column):
                    con.execute("ALTER TABLE {} ADD COLUMN {} {}".format(
                        table, column, kind))
        else:
            if con.execute(
                    "SELECT count(*) FROM sqlite_master").fetchone()[0] == 0:
                con.execute(NEW_FILE_LAYOUT)
            for sql in _SCHEMA:
                con.execute(sql)
        self.complete, self.made = True, con.mark

    def has_tables(self):
        if self.known():
            return True
        row = self.con.execute(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
            "name IN ('records', 'props', 'arrays', 'chunks')").fetchone()
        return row[0] == len(_SCHEMA)

    def has_column(self, table, column):
        if self.known():
            return True
        return self.con.execute(
            "SELECT count(*) FROM pragma_table_info(?) WHERE name = ?",
            (table, column)).fetchone()[0] == 1

    def column(self, table, column):
        """`column` to select from `table`: NULL in a file that predates it."""
        return column if self.has_column(table, column) else "NULL"
