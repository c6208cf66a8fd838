"""Project store: the data objects' components in one SQLite database file.

Every sub-package's `dbsqlite.DBSQLite` derives from this class. An
object's components are rows keyed by the object's name; saving a
component replaces what was stored of it (`save_props` all properties of
the object, in the order given):

- records  (name, component): one encoded value per component (geom, cprop,
  vidx, vxyz, secno, atom, tsty, ssty, sidx, sgmt; for vtx, lbl and gridz
  the entries of the record that travel with the bulk value: its stamps);
- props    (name, prop_name): position in the saved order, "colorClip" and
  "colorGradient" (colour maps, lookup tables and percentiles are rebuilt
  by the objects, so they are not stored);
- arrays   (name, component, key): id, dtype with byte order, shape, memory
  order and byte count of a bulk array (a property's values, "xyz",
  "label", a depth grid), and the checksum of each of its chunks. The
  bytes are in
- chunks   (array id, idx): pieces of `chunk_size` bytes, so that arrays
  of any size fit under SQLite's limit on one value. A replacement writes
  the new chunks under a new id before it frees the old ones: the pages it
  writes are then new or were free at the last commit, so the rollback
  journal need not copy them (a file holding replaced arrays keeps their
  pages free for the next save).

Checksums (XXH3, 64 bits): every row of records and props carries one of
its value, every arrays row one of its kind, dtype, shape, layout, byte
count and chunk checksums, and those of its chunks. A load checks each
row and chunk it reads: a mismatch is a ValueError naming the object, the
component (and the array) before the row's value is used, and so is a
row whose value does not decode or has another SQLite type than written. They guard
against accidents (a damaged disk, a tool editing the file), not against
a deliberate edit, which can compute them anew. A row written before its
table had a checksum column (earlier builds: `_ADDED_COLUMNS`) loads
unchecked; the first save into such a file adds the missing columns, and
the rows it writes carry their checksums. An earlier build refuses a file
that has columns it does not know ("the database holds tables of its
own", FileExistsError) before it reads or writes anything.

Saves: each piece of an array is copied once into a buffer of the call's
own (`copy_size`, held in the CPU cache), hashed there and written from
there into the chunk's row (blob I/O): another thread may write into the
array meanwhile (no lock is taken), and each chunk then holds, with its
checksum, bytes the array held, so the file always loads. While a large
save goes on, the disk is asked to start writing what it handed to the
file so far (`_Writeback`, through a descriptor SQLite holds), so that the
commit's fsync finds most of it written.

Descriptors: the store never opens, duplicates or closes a descriptor of
its file except through SQLite. POSIX locks belong to the process and the
file: closing any descriptor of it drops every lock SQLite holds there, and
another process would then take a pending save's journal for a crash's and
roll it back under the saver. The native reader opens its connections
through the same SQLite library as Python's sqlite3, which keeps them apart.

Nested calls: a save or removal that a signal handler or a callback makes
on the store while another call of it is writing is refused (RuntimeError)
before it touches anything: its rows would otherwise land between the rows
of the call under way. That call goes on and writes what it was given; the
value stored is the one of the call that was not refused.

Records go through `recordcodec` (exact, never executes stored code).
A bulk entry that is not an ndarray (a list of labels, None) is kept in
the record instead; an object array (text labels) is stored as its encoded
element list, chunked like raw bytes.

File: 64 KiB pages and incremental auto-vacuum (both set while the file
is empty) and SQLite's default rollback journal, which copies only pages
that existed at the last commit; WAL would write every array twice.

Transactions: nothing a save or removal writes is durable before the
caller's `connect.commit()`, and closing without a commit discards it
(the rollback journal also covers a process killed half-way). Each call
is atomic by itself: a call that raises leaves the store as it was before
the call, also inside a larger uncommitted transaction. The one exception
is `remove_props`: the host closes the store right after it without a
commit, so it commits its own removal when nothing else is pending on the
connection; when the caller already has uncommitted writes, the removal
joins them (committing would make the caller's writes durable behind its
back) and lasts with the caller's commit. `create_tables` likewise commits
the empty schema when nothing else is pending.

Loads: the reads of one load call are one read transaction, and a data
object's whole load goes between `begin_load(name, required)` (KeyError
when no object of that name was saved, or it has no record of a component
in `required`: the object cannot load without it) and `end_load`, so that
while another connection saves, a load sees one committed state (the saver
waits for the read to end before it commits). A bulk array whose record
says it was stored but whose rows are gone is a KeyError too; an array row
whose dtype, shape or byte count disagrees with the bytes its chunks hold
is a ValueError (naming the object, the component and the array) before
anything is allocated. The store's own reader (korvo_plugins._storeio)
reads the chunks straight into the new array, on helper threads each with
a read-only connection of its own, and hashes each piece as it lands
(`_read_directly` says when it may); otherwise, and when the reader gives
up, the connection reads them (`_read_through_connection`). Saves run on
the calling thread, and loads start their helper threads themselves, so
both work at any moment of the interpreter's life, atexit handlers
included; where no thread can be started, the calling thread does the
work.

Names: object and property names are str; a subclass (numpy.str_) is
stored as the plain str it equals.

`to_project` / `to_object`: a store writes to the file it was opened on,
project or object database, as the host chose. The flags say for what the
component is saved: it is written when either is true, and left exactly as
stored when both are false. Both flags are kept in the component's rows.

Which file: a new path, an empty file, or an SQLite database holding the
store's four tables and nothing else (or no table at all); any other file,
and another application's database, is refused (FileExistsError) before
anything is written, and a path in a missing folder is named in a
FileNotFoundError. A store file shorter than the pages its header
counts (cut short) is refused as well (ValueError naming the file), before
anything is loaded. A file the store created stays, even after a failed
first save (it then holds no table): another connection may already be
using it.

`file=None` opens a private in-memory database (nothing outlives close).
Beyond the host's calls the store offers `load_geom`, `load_ssty` (read by
the t-surface base class) and `list_objects`.
"""
import errno
import json
import os
import queue
import sqlite3
import threading
from contextlib import contextmanager

import numpy as np
import xxhash

from korvo_plugins import recordcodec
from korvo_plugins.checked_files import check_folder, path_name, regular_file
from korvo_plugins.object_names import stored_name

try:    # the store's own chunk reader (src/storeio), built with the modules
    from korvo_plugins import _storeio
except ImportError:     # not built: every load reads through the connection
    _storeio = None

_SCHEMA = (
    "CREATE TABLE IF NOT EXISTS records (name TEXT NOT NULL, "
    "component TEXT NOT NULL, value TEXT NOT NULL, to_project INTEGER, "
    "to_object INTEGER, row_checksum INTEGER, PRIMARY KEY (name, component))",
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
# Checksum columns later builds added, one group per build, oldest first:
# (table, column, type). A file that lacks them gains them, in this order,
# with its first save; rows written before load unchecked. SQLite puts an
# added column after the last one, so an upgraded table reads as one made
# by _SCHEMA.
_ADDED_COLUMN_GROUPS = (
    (("arrays", "checksums", "TEXT"),),
    (("records", "row_checksum", "INTEGER"),
     ("props", "row_checksum", "INTEGER"),
     ("arrays", "row_checksum", "INTEGER")),
)
_ADDED_COLUMNS = tuple(c for group in _ADDED_COLUMN_GROUPS for c in group)

_READ_STEP = 1 << 20

# Entry of the vertex record row holding a range saved with the vertexes.
_VTX_RANGE = "xyz_range"

# Bulk components: the entry saved as an array and the stamps beside it.
_BULK = {
    "vtx": ("xyz", ("xyzLMT", "xyzLST")),
    "lbl": ("label", ("labelLMT", "labelLST")),
    "gridz": ("array", ("arrayLMT", "arrayLST")),
}


def _is_bulk_array(value):
    # memmap: a cube may be backed by a file; its values are stored as usual
    return type(value) in (np.ndarray, np.memmap)


def _blocks(a, limit):
    """Views covering `a` in C order, each a run of consecutive elements in
    C order of about `limit` bytes or less (one element at least)."""
    if a.ndim == 1:
        step = max(1, limit // max(1, a.itemsize))
        for i in range(0, a.shape[0], step):
            yield a[i:i + step]
        return
    row = a[0].nbytes if a.shape[0] else 0
    if row > limit:
        for sub in a:
            yield from _blocks(sub, limit)
    else:
        step = max(1, limit // max(1, row))
        for i in range(0, a.shape[0], step):
            yield a[i:i + step]


def _chunk_parts(pieces, size, nbytes):
    """Cut the stream of buffers `pieces` (`nbytes` in all) into chunks of
    `size` bytes, the last one shorter: yields (its size in bytes, its
    parts), the parts an iterator of memoryviews. Each part must be used
    before the next is asked for: the pieces share one buffer."""
    pieces = iter(pieces)
    rest = memoryview(b"")

    def parts(n):
        nonlocal rest
        while n:
            if not rest:
                rest = memoryview(next(pieces)).cast("B")
            part, rest = rest[:n], rest[n:]
            n -= len(part)
            yield part

    for start in range(0, nbytes, size):
        yield min(size, nbytes - start), parts(min(size, nbytes - start))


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


def _check_whole(con, path):
    """Refuse a file shorter than the pages its header counts: SQLite reads
    the missing end of a cut file as zeros, so arrays would load with
    wrong values and no error. (The page count is the header's own when
    it is valid, else the file's size in whole pages.)"""
    pages = con.execute("PRAGMA page_count").fetchone()[0]
    page_size = con.execute("PRAGMA page_size").fetchone()[0]
    size = os.stat(path).st_size
    if size < pages * page_size:
        raise ValueError(
            "Damaged project store {!r}: the file holds {} bytes, its "
            "header counts {} pages of {} bytes ({} bytes); it was cut "
            "short".format(path, size, pages, page_size, pages * page_size))


def _file_identity(path):
    """(device, inode) of the file `path` names now, or None."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_dev, st.st_ino


def _check_store_file(file):
    """Refuse, before SQLite opens it, a path naming something that is not
    a regular file: SQLite would wait forever on a FIFO and create the
    missing target of a dangling symbolic link. Only `stat` here: the
    store never opens a descriptor of its file, since closing one would
    drop the locks another store of the process holds on it; SQLite itself
    says when a regular file is not a database (`_check_opened`). A
    missing folder is named here too."""
    path = path_name(file)
    try:
        regular_file(path, "Not a project store", errno.EEXIST)
    except FileNotFoundError:
        if os.path.islink(path):
            raise FileNotFoundError(
                errno.ENOENT, "Not a project store: a symbolic link to "
                "nothing", path) from None
        check_folder(path, path)


def _empty_array(what, kind, dtype, shape, layout, nbytes, stored):
    """(new array, shape) of what a stored array's row describes, once the
    row agrees with the `stored` bytes of its chunks: a damaged row must
    not make a small file allocate more than it holds. An object array's
    row gives the bytes of its element list (its shape is checked against
    the elements decoded)."""
    if nbytes != stored:
        raise ValueError("{}: {!r} bytes declared, {} stored".format(
            what, nbytes, stored))
    try:
        dtype, shape = np.dtype(dtype), json.loads(shape)
    except (TypeError, ValueError):
        raise ValueError("{}: dtype {!r}, shape {!r}".format(
            what, dtype, shape)) from None
    if kind == "object" and layout == "C":
        return np.empty(stored, np.uint8), shape
    if kind != "raw" or layout not in ("C", "F") or dtype.hasobject or \
            dtype.kind == "V" or dtype.subdtype or not dtype.itemsize:
        raise ValueError("{}: kind {!r}, dtype {}, layout {!r}".format(
            what, kind, dtype, layout))
    if stored % dtype.itemsize:
        raise ValueError("{}: {} bytes stored, not whole {} elements".format(
            what, stored, dtype))
    shape = recordcodec.check_shape(shape, stored // dtype.itemsize, what)
    return np.empty(shape, dtype, order=layout), shape


def _stored_checksums(what, text, count):
    """The checksums (XXH3, 64 bits) an array's row gives for its `count`
    chunks, or None for an array written before checksums."""
    if text is None:
        return None
    try:
        checksums = json.loads(text)
    except (TypeError, ValueError):
        checksums = None
    if type(checksums) is not list or len(checksums) != count or not all(
            type(c) is int and 0 <= c < 1 << 64 for c in checksums):
        raise ValueError("{}: checksums {!r} for {} chunks".format(
            what, text, count))
    return checksums


# The fields of an arrays row its load reads, and the types each may hold.
_ARRAY_FIELDS = ("kind", "dtype", "shape", "layout", "nbytes", "checksums")
_ARRAY_FIELD_TYPES = (str, str, str, str, int, (str, type(None)))
# What decoding a damaged record may raise (never an error of the machine).
_DECODE_ERRORS = (ValueError, TypeError, LookupError, ArithmeticError,
                  RecursionError)


def _check_types(what, *fields):
    """ValueError headed `what` unless each (value, its column, the types
    it may have) holds such a value: a damaged row may hold any SQLite
    type (a BLOB where text was written, text where a number was)."""
    for value, column, types in fields:
        if not isinstance(value, types):
            raise ValueError("{}: its {} column holds {}".format(
                what, column, type(value).__name__))


def _row_checksum(*fields):
    """XXH3 (64 bits) of a row's stored fields, as SQLite's signed integer."""
    value = xxhash.xxh3_64_intdigest(json.dumps(fields).encode("utf-8"))
    return value - (1 << 64) if value >> 63 else value


class _Placer:
    """Copies the pieces a load reads into the array `dst` and checks each
    chunk against its checksum: `place(i, pos, piece)` for the pieces of
    chunk i in order, then `check(i, checksum)` (None: stored without
    one). For a large array on helper threads, each taking whole chunks in
    turn (so that it hashes a chunk's pieces in order), so that faulting in
    the new array's pages, copying into them and hashing overlap SQLite's
    reads of the next pieces (all run without the GIL); on the calling
    thread when none can be started. At most `depth` pieces wait for each
    thread, so memory stays bounded. Leaving the block waits for the
    helpers and raises a helper's error, if any. (The way of a load that
    the store's own reader cannot take:
    `ProjectStore._read_through_connection`.)"""

    threaded_from = 64 << 20     # bytes; smaller arrays copy inline
    threads = 4                  # two fall behind SQLite's reads
    depth = 16                   # a whole chunk: reads go on to the next

    def __init__(self, dst, what):
        self.dst, self.what = dst, what
        self.lanes, self.helpers, self.errors = [], [], []
        self.digest = xxhash.xxh3_64()      # of the inline chunk

    def __enter__(self):
        if self.dst.size < self.threaded_from:
            return self
        for _ in range(self.threads):
            lane = queue.Queue(self.depth)
            helper = threading.Thread(target=self._run, args=(lane,),
                                      daemon=True, name="store load copies")
            try:
                helper.start()
            except RuntimeError:    # no new thread now: the others copy
                break
            self.lanes.append(lane)
            self.helpers.append(helper)
        return self

    def place(self, i, pos, piece):
        self._put(i, (pos, piece))

    def check(self, i, checksum):
        self._put(i, (None, (i, checksum)))    # after the chunk's pieces

    def _put(self, i, item):
        if not self.lanes:
            self._work(self.digest, *item)
        elif self.errors:
            raise self.errors[0]
        else:
            self.lanes[i % len(self.lanes)].put(item)

    def _work(self, digest, pos, data):
        if pos is not None:
            self._copy(pos, data)
            digest.update(data)
            return
        (i, checksum), got = data, digest.intdigest()
        digest.reset()
        if checksum is not None and got != checksum:
            raise ValueError("{}: chunk {} does not match its checksum"
                             .format(self.what, i))

    def _copy(self, pos, piece):
        self.dst[pos:pos + len(piece)] = np.frombuffer(piece, np.uint8)

    def _run(self, lane):
        digest = xxhash.xxh3_64()
        while True:
            item = lane.get()
            if item is None:
                return
            if not self.errors:
                try:
                    self._work(digest, *item)
                except BaseException as exc:   # raised on the caller's side
                    self.errors.append(exc)

    def __exit__(self, *exc_info):
        for lane in self.lanes:
            lane.put(None)
        for helper in self.helpers:
            helper.join()
        if self.errors and exc_info[0] is None:
            raise self.errors[0]


class _Writeback:
    """Asks the disk to start writing what a save has handed to the store
    file, each time `every` more bytes went in (`wrote(n)`), while the save
    goes on: the fsync of the commit then finds most of it written instead
    of writing all of it. A hint only: the commit's fsync still makes the
    data durable. The hint goes through a descriptor SQLite holds on the
    file opened (found by device and inode, used and never closed): the
    store itself never opens a descriptor of its file, since closing any
    one drops every lock the process holds on it, and another process
    would then take a pending save's journal for a crash's and roll it
    back. `source` is the store's (absolute path, (device, inode)) of the
    file opened, or None (no hints)."""

    def __init__(self, source, every):
        self.file = None if _storeio is None or source is None else source[1]
        self.every, self.pending = every, 0

    def wrote(self, nbytes):
        self.pending += nbytes
        if self.pending >= self.every and self.file is not None:
            self.pending = 0
            _storeio.start_writeback(self.file)


class ProjectStore:
    """One connection `connect` on a project database file."""

    chunk_size = 16 << 20    # bytes per chunk row of a bulk array
    page_size = 65536        # set before the first table is made
    copy_size = 1 << 18      # bytes of the buffer a save copies through
    read_threads = 4         # of the store's own reader, at most
    read_piece = 1 << 18     # bytes it reads and hashes at a time
    # bytes from which an array takes the reader: below, the copy that
    # reading through the connection adds costs less than its connections
    direct_from = 1 << 20

    def __init__(self, file=None):
        if file is not None:
            _check_store_file(file)
        self.file = file
        self._buffer = None         # spare buffer saves copy through
        self._writing = False       # a call's writes are under way
        self._read_base = None      # total_changes as a read of ours began
        self._source = None         # the open file, for the store's reader
        if file is None:
            self.connect = sqlite3.connect(":memory:")
        else:
            path = os.fspath(file)
            before = _file_identity(path)
            self.connect = sqlite3.connect(path)
            try:
                self._source = self._check_opened(path, before)
            except BaseException:
                self.connect.close()
                raise
        pragma = self.connect.execute
        # takes effect only while the database is still empty
        pragma("PRAGMA page_size = {:d}".format(self.page_size))
        # Debian's SQLite zeroes every freed page by default, which doubles
        # the writes of a replaced array; FAST zeroes only where that costs
        # no extra I/O (freed array pages keep their bytes until reused)
        pragma("PRAGMA secure_delete = FAST")
        # room for a couple of chunks, so inserting one does not spill
        pragma("PRAGMA cache_size = -{:d}".format(
            max(2048, 2 * self.chunk_size >> 10)))

    def _check_opened(self, path, before):
        """The file's own checks, in one read transaction: SQLite's shared
        lock keeps writers from changing the file meanwhile, and a hot
        journal is rolled back before the first read. Also when the file
        was new or empty a moment ago: another application may have made
        its database there since. Returns (absolute path, (device, inode))
        of the file the connection opened, for the store's own reader: what
        the path named before the connection opened it (`before`) and
        names now (None when that changed meanwhile: no reader then)."""
        con = self.connect
        con.execute("BEGIN")
        try:
            _check_own_schema(con, path)
            _check_whole(con, path)
            now = _file_identity(path)
        except sqlite3.DatabaseError as exc:
            if exc.sqlite_errorcode != sqlite3.SQLITE_NOTADB:
                raise
            raise FileExistsError(errno.EEXIST, "Not a project store: the "
                                  "file is not an SQLite database", path
                                  ) from None
        finally:
            con.rollback()          # nothing was written: ends the read
        if now is None or before not in (None, now):
            return None
        return os.fsencode(os.path.abspath(path)), now

    # ------------------------------------------------------------ plumbing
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
            # the pointer map of incremental auto-vacuum names the next page
            # of an array's chain, so freeing a replaced array need not read
            # its pages (no page is moved, the file never shrinks by itself).
            # Given here, in the transaction that makes the first table,
            # where it takes effect and is undone with it; on open it would
            # write the file header of a new or empty file at once
            con.execute("PRAGMA auto_vacuum = INCREMENTAL")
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

    def _column(self, table, column):
        """`column` to select from `table`: NULL in a file that predates it."""
        return column if self._has_column(table, column) else "NULL"

    @contextmanager
    def _atomic(self):
        """One call's writes: inside the caller's transaction (opened here
        if none is), undone alone when the call raises."""
        if self._writing:
            raise RuntimeError(
                "Project store {!r}: another call's writes are under way on "
                "this thread; a save or removal nested in them (a signal "
                "handler's, a callback's) is refused, and the call under "
                "way goes on; call again once it has returned".format(
                    self.file))
        con = self.connect
        began = not con.in_transaction
        if began:
            con.execute("BEGIN")
        con.execute("SAVEPOINT store_call")
        self._writing = True
        try:
            try:
                yield
            except BaseException:
                if began:       # nothing else was pending: drop it all
                    con.rollback()
                else:
                    con.execute("ROLLBACK TO store_call")
                    con.execute("RELEASE store_call")
                raise
            con.execute("RELEASE store_call")
        finally:
            self._writing = False

    @contextmanager
    def _reading(self):
        """One read transaction round a load's several statements, so that
        a save committed by another connection meanwhile is seen entirely
        or not at all (inside an open transaction the reads join it)."""
        if self.connect.in_transaction:
            yield
            return
        base = self._begin_read()
        try:
            yield
        finally:
            self._end_read(base)

    def _begin_read(self):
        """Open a read transaction of the store's own; returns the count of
        changes as it began, for `_end_read` (the store's reader checks it
        too: `_read_base`)."""
        self.connect.execute("BEGIN")
        self._read_base = self.connect.total_changes
        return self._read_base

    def _end_read(self, base):
        """End the read `_begin_read` opened when nothing was written since
        `base`; writes made meanwhile stay pending for the caller's commit."""
        self._read_base = None
        con = self.connect
        if con.in_transaction and con.total_changes == base:
            con.rollback()          # nothing was written: ends the read

    def begin_load(self, name, required=()):
        """Start loading the object `name`: its reads until `end_load` are
        one snapshot of the file. KeyError when no object `name` was saved
        here, or it has no record of a component named in `required`
        (checked before the caller changes anything). Returns the token for
        `end_load`."""
        base = None if self.connect.in_transaction else self._begin_read()
        try:
            missing = self._missing_record(name, ("geom",) + tuple(required))
            if missing == "geom":
                raise KeyError("no object {!r} in the project store {!r}"
                               .format(name, self.file))
            if missing is not None:
                raise KeyError("no {!r} record of {!r} in the project store "
                               "{!r}".format(missing, name, self.file))
        except BaseException:
            if base is not None:
                self._end_read(base)
            raise
        return None if base is None else (base,)

    def _missing_record(self, name, components):
        """The first of `components` without a record of `name`, or None."""
        if not self._has_tables():
            return components[0]
        for component in components:
            if self.connect.execute(
                    "SELECT 1 FROM records WHERE name = ? AND component = ?",
                    (name, component)).fetchone() is None:
                return component
        return None

    def end_load(self, token):
        """End what `begin_load` started (also after a failed load). Writes
        made meanwhile stay pending for the caller's commit."""
        if token is not None:
            self._end_read(token[0])

    @contextmanager
    def _alone_committed(self):
        """`_atomic`, committed at the end when no transaction was open."""
        alone = not self.connect.in_transaction
        with self._atomic():
            yield
        if alone:
            self.connect.commit()

    # ------------------------------------------------------------- records
    def _put_record(self, name, component, text, flags=(None, None)):
        self.connect.execute(
            "INSERT OR REPLACE INTO records (name, component, value, "
            "to_project, to_object, row_checksum) VALUES (?, ?, ?, ?, ?, ?)",
            (name, component, text) + tuple(flags) + (_row_checksum(text),))

    def _decoded(self, text, checksum, what):
        """A stored value, once it matches the checksum of its row (None:
        the row predates row checksums) and decodes. `what` names it in the
        error, a ValueError whatever SQLite type the damage left."""
        what = "corrupt {} (project store {!r})".format(what, self.file)
        _check_types(what, (text, "value", str))
        if checksum is not None and checksum != _row_checksum(text):
            raise ValueError(what + ": its row does not match its checksum")
        try:
            return recordcodec.decode(text)
        except _DECODE_ERRORS as exc:
            raise ValueError("{}: {}".format(what, exc)) from None

    def _record_rows(self, where, args):
        """(name, component, value, row checksum) of the records `where`."""
        return self.connect.execute(
            "SELECT name, component, value, {} FROM records WHERE {}".format(
                self._column("records", "row_checksum"), where), args)

    def _decoded_record(self, row):
        name, component, text, checksum = row
        return self._decoded(text, checksum, "record {!r} of {!r}".format(
            component, name))

    def _save_record(self, name, component, value):
        name = stored_name(name, "object name")
        text = recordcodec.encode(value, "{} of {!r}".format(component, name))
        with self._atomic():
            self._create()
            self._put_record(name, component, text)

    def _load_record(self, name, component):
        """The stored value, or None when there is none."""
        with self._reading():
            if not self._has_tables():
                return None
            row = self._record_rows("name = ? AND component = ?",
                                    (name, component)).fetchone()
            return None if row is None else self._decoded_record(row)

    def save_geom(self, name, geometry_type):
        self._save_record(name, "geom", geometry_type)

    def load_geom(self, name):
        return self._load_record(name, "geom")

    def list_objects(self):
        """(name, geometry type) of every object saved, in name order."""
        with self._reading():
            if not self._has_tables():
                return []
            rows = self._record_rows("component = 'geom' ORDER BY name",
                                     ()).fetchall()
        return [(row[0], self._decoded_record(row)) for row in rows]

    def save_cprop(self, name, current_property):
        self._save_record(name, "cprop", current_property)

    def load_cprop(self, name):
        return self._load_record(name, "cprop")

    def save_vidx(self, name, dict_vidx):
        self._save_record(name, "vidx", dict_vidx)

    def load_vidx(self, name):
        return self._load_record(name, "vidx")

    def save_vxyz(self, name, dict_vxyz):
        self._save_record(name, "vxyz", dict_vxyz)

    def load_vxyz(self, name):
        return self._load_record(name, "vxyz")

    def save_secno(self, name, section_number):
        self._save_record(name, "secno", section_number)

    def load_secno(self, name):
        return self._load_record(name, "secno")

    def save_atom(self, name, atom_style):
        self._save_record(name, "atom", atom_style)

    def load_atom(self, name):
        return self._load_record(name, "atom")

    def save_tsty(self, name, text_style):
        # the label object makes a new default font after every load
        if type(text_style) is dict:
            text_style = {k: v for k, v in text_style.items() if k != "QFont"}
        self._save_record(name, "tsty", text_style)

    def load_tsty(self, name):
        return self._load_record(name, "tsty")

    def save_ssty(self, name, surf_style):
        self._save_record(name, "ssty", surf_style)

    def load_ssty(self, name):
        return self._load_record(name, "ssty")

    def save_sidx(self, name, dict_sidx_ln):
        self._save_record(name, "sidx", dict_sidx_ln)

    def load_sidx(self, name):
        return self._load_record(name, "sidx")

    def save_sgmt(self, name, geometry):
        self._save_record(name, "sgmt", geometry)

    def load_sgmt(self, name):
        return self._load_record(name, "sgmt")

    # ------------------------------------------------------ bulk components
    def _save_bulk(self, name, component, record, to_project, to_object,
                   extra=None):
        name = stored_name(name, "object name")
        if not (to_project or to_object):
            return
        key, stamps = _BULK[component]
        where = "{} of {!r}".format(component, name)
        value = record[key]
        kept = {k: record[k] for k in stamps if k in record}
        if not _is_bulk_array(value):
            kept[key] = value
        kept.update(extra or {})
        text = recordcodec.encode(kept, where)
        array = self._prepare_array(value, "{}[{!r}]".format(where, key))
        with self._atomic():
            self._create()
            self._put_record(name, component, text,
                             (bool(to_project), bool(to_object)))
            self._replace_arrays(name, component, [(key, array)])

    def _load_bulk(self, name, component):
        key = _BULK[component][0]
        with self._reading():
            kept = self._load_record(name, component)
            if kept is None:
                return None
            if key in kept:
                return kept[key]
            return self._read_array(name, component, key)

    def save_vtx(self, name, vertexes, to_project=True, to_object=False,
                 xyz_range=None):
        """`xyz_range`: the object's range, kept with the vertexes when they
        have no row to compute it from (None: none kept)."""
        extra = None if xyz_range is None else {_VTX_RANGE: xyz_range}
        self._save_bulk(name, "vtx", vertexes, to_project, to_object, extra)

    def load_vtx(self, name):
        return self._load_bulk(name, "vtx")

    def load_vtx_range(self, name):
        """The range kept with the vertexes of `name`, or None (none kept:
        the vertexes have rows, or the file predates kept ranges)."""
        kept = self._load_record(name, "vtx")
        return None if kept is None else kept.get(_VTX_RANGE)

    def save_lbl(self, name, vertexes, to_project=True, to_object=False):
        self._save_bulk(name, "lbl", vertexes, to_project, to_object)

    def load_lbl(self, name):
        return self._load_bulk(name, "lbl")

    def save_gridz(self, name, gridz, to_project=True, to_object=False):
        self._save_bulk(name, "gridz", gridz, to_project, to_object)

    def load_gridz(self, name):
        return self._load_bulk(name, "gridz")

    # ----------------------------------------------------------- properties
    def save_props(self, name, prop, prop_array_key, to_project=True,
                   to_object=False):
        """Replace the stored properties of `name` by those of `prop`."""
        name = stored_name(name, "object name")
        if not (to_project or to_object):
            return
        flags = (bool(to_project), bool(to_object))
        rows = []
        for pos, (prop_name, record) in enumerate(prop.items()):
            prop_name = stored_name(prop_name, "property name")
            where = "property {!r} of {!r}".format(prop_name, name)
            value = record[prop_array_key]
            kept = {"colorClip": record.get("colorClip"),
                    "colorGradient": record.get("colorGradient")}
            if not _is_bulk_array(value):
                kept["array"] = value
            rows.append((prop_name, pos, recordcodec.encode(kept, where),
                         self._prepare_array(value, where + " values")))
        with self._atomic():
            self._create()
            self._replace_arrays(name, "props",
                                 [(r[0], r[3]) for r in rows])
            self._delete("props", name)
            self.connect.executemany(
                "INSERT INTO props (name, prop_name, position, value, "
                "to_project, to_object, row_checksum) VALUES "
                "(?, ?, ?, ?, ?, ?, ?)",
                [(name, pn, pos, text) + flags + (_row_checksum(text),)
                 for pn, pos, text, _ in rows])

    def load_props(self, name):
        """[(property name, array, colorClip, colorGradient)] as saved."""
        with self._reading():
            if not self._has_tables():
                return []
            rows = self.connect.execute(
                "SELECT prop_name, value, {} FROM props WHERE name = ? "
                "ORDER BY position".format(
                    self._column("props", "row_checksum")),
                (name,)).fetchall()
            out = []
            for prop_name, text, checksum in rows:
                kept = self._decoded(text, checksum, "property {!r} of {!r}"
                                     .format(prop_name, name))
                array = (kept["array"] if "array" in kept
                         else self._read_array(name, "props", prop_name))
                out.append((prop_name, array, kept["colorClip"],
                            kept["colorGradient"]))
        return out

    def remove_props(self, name, prop_name=None):
        """Remove one property's rows; see the module text on commits."""
        name = stored_name(name, "object name")
        prop_name = stored_name(prop_name, "property name")
        if not self._has_tables():
            return
        with self._alone_committed():
            self.connect.execute(
                "DELETE FROM props WHERE name = ? AND prop_name = ?",
                (name, prop_name))
            self._drop_arrays(name, "props", prop_name)

    def remove_tables(self, name):
        """Remove every row of the object `name` (uncommitted)."""
        name = stored_name(name, "object name")
        if not self._has_tables():
            return
        with self._atomic():
            self._drop_arrays(name)
            self._delete("records", name)
            self._delete("props", name)

    def _delete(self, table, name):
        self.connect.execute(
            "DELETE FROM {} WHERE name = ?".format(table), (name,))

    # --------------------------------------------------------- bulk arrays
    def _prepare_array(self, value, where):
        """Check an array before anything is written: (kind, array, data)
        with data the encoded element list of an object array, or None for
        an entry that is not a bulk array."""
        if not _is_bulk_array(value):
            return None
        if value.dtype.kind == "O":
            return ("object", value,
                    recordcodec.encode_elements(value, where))
        recordcodec.check_array_dtype(value.dtype, where)
        return ("raw", value, None)

    def _replace_arrays(self, name, component, prepared):
        """Store the arrays of `prepared` [(key, array or None)] in place of
        all arrays of (name, component). The new chunks are written before
        the old ones are freed, so that a replacement never overwrites
        pages the transaction may have to restore (no journal copy)."""
        next_id = self.connect.execute(
            "SELECT max((SELECT coalesce(max(id), 0) FROM arrays), "
            "(SELECT coalesce(max(array_id), 0) FROM chunks)) + 1"
        ).fetchone()[0]
        rows = []
        writeback = _Writeback(self._source, self.chunk_size)
        for key, prep in prepared:
            if prep is not None:
                rows.append((next_id, name, component, key)
                            + self._write_chunks(next_id, prep, writeback))
                next_id += 1
        self._drop_arrays(name, component)
        self.connect.executemany(
            "INSERT INTO arrays (id, name, component, key, kind, dtype, "
            "shape, layout, nbytes, checksums, row_checksum) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)

    def _drop_arrays(self, name, component=None, key=None):
        cond, args = "name = ?", [name]
        for col, val in (("component", component), ("key", key)):
            if val is not None:
                cond += " AND {} = ?".format(col)
                args.append(val)
        self.connect.execute(
            "DELETE FROM chunks WHERE array_id IN (SELECT id FROM arrays "
            "WHERE {})".format(cond), args)
        self.connect.execute("DELETE FROM arrays WHERE " + cond, args)

    def _write_chunks(self, array_id, prepared, writeback):
        """Write the chunks, telling `writeback` the bytes of each; return
        (kind, dtype, shape, layout, nbytes, checksums, row checksum). Each
        piece of the array is copied once
        into the store's own buffer, hashed there and written from there:
        another thread may write into the array meanwhile (no lock is
        taken), and the file then holds, chunk by chunk, bytes the array
        held, with their checksums."""
        kind, a, data = prepared
        layout, src = "C", a
        if kind == "object":
            src = np.frombuffer(data, np.uint8)
        elif a.flags.f_contiguous and not a.flags.c_contiguous:
            layout, src = "F", a.T      # the transpose is C-contiguous
        if src.flags.c_contiguous:
            src = src.reshape(-1).view(np.uint8)
        checksums, digest = [], xxhash.xxh3_64()
        for size, parts in self._chunks(src):
            rowid = self.connect.execute(
                "INSERT INTO chunks VALUES (?, ?, zeroblob(?))",
                (array_id, len(checksums), size)).lastrowid
            digest.reset()
            # blob I/O copies the bytes straight into the row's pages
            with self.connect.blobopen("chunks", "data", rowid) as blob:
                for part in parts:
                    digest.update(part)
                    blob.write(part)
            checksums.append(digest.intdigest())
            writeback.wrote(size)
        fields = (kind, a.dtype.str, json.dumps(a.shape), layout, src.nbytes,
                  json.dumps(checksums))
        return fields + (_row_checksum(*fields),)

    def _chunks(self, src):
        """(size in bytes, parts) of each chunk of `src`, whose C order is the
        order stored (one seam for the chunk stream: tests watch it)."""
        return _chunk_parts(self._copies(src), self.chunk_size, src.nbytes)

    def _copies(self, src):
        """The bytes of `src` in C order, copied piece by piece into the
        store's buffer: each piece a view of it, valid until the next."""
        # the call's own buffer: the store's spare one, taken while in use
        buf, self._buffer = self._buffer, None
        if buf is None:
            buf = np.empty(self.copy_size, np.uint8)
        try:
            room = buf
            if src.itemsize > len(room):    # an element larger than it
                room = np.empty(src.itemsize, np.uint8)
            for block in _blocks(src, len(room)):
                if block.nbytes:
                    piece = room[:block.nbytes]
                    np.copyto(piece.view(block.dtype).reshape(block.shape),
                              block, casting="no")
                    yield piece
        finally:
            self._buffer = buf

    def _read_array(self, name, component, key):
        con = self.connect
        meta = con.execute(
            "SELECT id, kind, dtype, shape, layout, nbytes, {}, {} FROM "
            "arrays WHERE name = ? AND component = ? AND key = ?".format(
                self._column("arrays", "checksums"),
                self._column("arrays", "row_checksum")),
            (name, component, key)).fetchone()
        if meta is None:    # its record says it was stored
            raise KeyError("no {!r} array of {!r} of {!r} in the project "
                           "store {!r}".format(key, component, name, self.file))
        what = "corrupt array {!r} of {!r} (component {!r}, project store " \
            "{!r})".format(key, name, component, self.file)
        fields, row_checksum = meta[1:7], meta[7]
        _check_types(what, *zip(fields, _ARRAY_FIELDS, _ARRAY_FIELD_TYPES))
        if row_checksum is not None and row_checksum != _row_checksum(*fields):
            raise ValueError("{}: its row does not match its checksum".format(
                what))
        kind, dtype, shape, layout, nbytes, checksums = fields
        chunks = con.execute(
            "SELECT rowid, idx, length(data) FROM chunks WHERE array_id = ? "
            "ORDER BY idx", (meta[0],)).fetchall()
        for i, (_, idx, _) in enumerate(chunks):
            if idx != i:
                raise ValueError("{}: chunk {}".format(what, idx))
        checksums = _stored_checksums(what, checksums, len(chunks))
        out, shape = _empty_array(what, kind, dtype, shape, layout, nbytes,
                                  sum(c[2] for c in chunks))
        dst = (out if layout == "C" else out.T).reshape(-1).view(np.uint8)
        if chunks and not self._read_directly(dst, chunks, checksums, what):
            self._read_through_connection(dst, chunks, checksums, what)
        if kind == "object":
            return recordcodec.decode_elements(out, shape, what)
        return out

    def _read_directly(self, dst, chunks, checksums, what):
        """Read the chunks straight into `dst` with the store's own reader
        (helper threads, each on a read-only connection of its own, hashing
        each piece as it lands); False when it cannot read this file now,
        or the array is smaller than `direct_from` bytes.
        It reads what this connection reads only while this connection is
        in a read of the store's own, with nothing written since, on a file
        in rollback-journal mode: its shared lock then keeps every other
        connection from committing. The reader also checks that the path
        still names the file opened, and gives up (False) rather than wait
        on another connection's lock."""
        con = self.connect
        if _storeio is None or self._source is None or \
                len(dst) < self.direct_from or not con.in_transaction or \
                con.total_changes != self._read_base or \
                con.execute("PRAGMA journal_mode").fetchone()[0] == "wal":
            return False
        plan, pos = [], 0
        for i, (rowid, _, size) in enumerate(chunks):
            plan.append((rowid, pos, size,
                         None if checksums is None else checksums[i]))
            pos += size
        path, identity = self._source
        got = _storeio.read_chunks(path, identity, dst, plan,
                                   min(self.read_threads, len(plan)),
                                   self.read_piece)
        if type(got) is int:
            raise ValueError("{}: chunk {} does not match its checksum"
                             .format(what, got))
        return got is None

    def _read_through_connection(self, dst, chunks, checksums, what):
        """Read the chunks through the connection (an in-memory store, a
        read inside the caller's transaction), copying them into `dst`."""
        pos = 0
        with _Placer(dst, what) as placer:
            for i, (rowid, _, size) in enumerate(chunks):
                # blob I/O reads the pages straight into a bytes object;
                # small reads keep it in the CPU cache for the copy
                with self.connect.blobopen("chunks", "data", rowid,
                                           readonly=True) as blob:
                    end = pos + size
                    while pos < end:
                        piece = blob.read(_READ_STEP)
                        placer.place(i, pos, piece)
                        pos += len(piece)
                placer.check(i, None if checksums is None
                             else checksums[i])
        if pos != len(dst):
            raise ValueError("{}: {} of {} bytes".format(what, pos, len(dst)))
