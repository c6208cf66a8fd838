"""Which file a store opens, checked before SQLite opens it and, in one
read, once it has.

A new path, an empty file, or an SQLite database holding the store's four
tables and nothing else (or no table at all); any other file, and another
application's database, is refused (FileExistsError) before anything is
written, and a path in a missing folder is named in a FileNotFoundError. A
store file shorter than the pages its header counts (cut short) is refused
as well (ValueError naming the file), before anything is loaded. A file the
store created stays, even after a failed first save (it then holds no
table): another connection may already be using it. SQLite's errors met
reading the file as it opens (another connection's lock past the busy
timeout, an I/O error) keep its words and code, after the file's name.
"""
import errno
import os
import sqlite3

from korvo_plugins.files import check_folder, dangling_link, file_identity, path_name, regular_file
from korvo_plugins.projectstore.connection import reason_of, restated


def _check_whole(con, path):
    """Refuse a file shorter than the pages its header counts: SQLite reads
    the missing end of a cut file as zeros, so arrays would load with
    wrong values and no error. (The page count is the header's own when
    it is valid, else the file's size in whole pages.)"""
    pages = con.execute("PRAGMA page_count").fetchone()[0]
    page_size = con.execute("PRAGMA page_size").fetchone()[0]
    size = regular_file(path, "Not a project store").st_size
    if size < pages * page_size:
        raise ValueError(
            "Damaged project store {!r}: the file holds {} bytes, its "
            "header counts {} pages of {} bytes ({} bytes); it was cut "
            "short".format(path, size, pages, page_size, pages * page_size))


def check_store_file(file):
    """Refuse, before SQLite opens it, a path naming something that is not
    a regular file: SQLite would wait forever on a FIFO and create the
    missing target of a dangling symbolic link. Only `stat` here (see
    "Descriptors" in the package's text); SQLite itself says when a
    regular file is not a database (`_check_opened`). A missing folder is
    named here too."""
    path = path_name(file)
    try:
        regular_file(path, "Not a project store")
    except FileNotFoundError:
        if dangling_link(path):
            raise FileNotFoundError(
                errno.ENOENT, "Not a project store: a symbolic link to "
                "nothing", path) from None
        check_folder(path, path)


def check_opened(con, path, before):
    """The file's own checks, in one read transaction: SQLite's shared
    lock keeps writers from changing the file meanwhile, and a hot
    journal is rolled back before the first read. Also when the file
    was new or empty a moment ago: another application may have made
    its database there since. Returns (absolute path, (device, inode))
    of the file the connection opened, for the store's own reader: what
    the path named before the connection opened it (`before`) and
    names now (None when that changed meanwhile: no reader then).
    The connection's `schema` notes the tables it finds."""
    con.execute("BEGIN")
    try:
        con.schema.check_own(path)
        _check_whole(con, path)
        now = file_identity(path)
    except sqlite3.DatabaseError as exc:
        code = getattr(exc, "sqlite_errorcode", None)
        if code is None:    # Python's own: a schema text not UTF-8
            raise restated(exc, "Project store {!r}: cannot read the "
                            "file's schema: {}".format(path, reason_of(exc))
                            ) from exc
        if code != sqlite3.SQLITE_NOTADB:   # a lock, an I/O error
            raise restated(exc, "Project store {!r}: cannot read the "
                            "file: {}".format(path, reason_of(exc))
                            ) from exc
        raise FileExistsError(errno.EEXIST, "Not a project store: the "
                              "file is not an SQLite database", path
                              ) from None
    finally:
        con.roll_back_own()     # nothing was written: ends the read
    if now is None or before not in (None, now):
        return None
    return os.fsencode(os.path.abspath(path)), now
