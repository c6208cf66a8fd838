"""A load's way from the chunk rows of the store file into a new array.

A bulk array whose record says it was stored but whose rows are gone is a
KeyError; an array row whose dtype, shape or byte count disagrees with the
bytes its chunks hold is a ValueError (naming the object, the component
and the array) before anything is allocated. The store's own reader
(korvo_plugins._storeio) reads the chunks straight into the new array, on
helper threads each with a read-only connection of its own, and hashes
each piece as it lands (`_read_directly` says when it may); otherwise, and
when the reader gives up, the connection reads them
(`_read_through_connection`). Saves run on the calling thread, and loads
start their helper threads themselves, so both work at any moment of the
interpreter's life, atexit handlers included; where no thread can be
started, the calling thread does the work.
"""
import queue
import threading

import numpy as np
import xxhash

from korvo_plugins import recordcodec
from korvo_plugins.projectstore import native
from korvo_plugins.projectstore.row_codec import (
    ARRAY_FIELD_TYPES, ARRAY_FIELDS, check_key, check_types, empty_array,
    fields_checksum, stored_checksums, key_of)

_READ_STEP = 1 << 20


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
    `ChunkReader._read_through_connection`.)"""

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


class ChunkReader:
    """Reads bulk arrays back through the connection `con` (its `schema`;
    its `file` named in errors; its `read_base`, the count of changes as a
    read of the store's own began). `source`: the store's (absolute path,
    (device, inode)) of the file opened, or None (no reader of its own);
    `direct_from`, `threads`, `piece`: the store's `direct_from`,
    `read_threads` and `read_piece`."""

    def __init__(self, con, source, direct_from, threads, piece):
        self.con, self.source = con, source
        self.direct_from, self.threads, self.piece = direct_from, threads, \
            piece

    def array_row(self, name, component, key, checked=False):
        """(id, fields, what) of the arrays row of (name, component, key),
        its fields (kind, dtype, shape, layout, nbytes, checksums) of the
        types written and matching its row checksum, `what` naming it in
        errors; None when there is no such row. `checked`: its object was
        saved with the row's checksums, so a row without them is refused."""
        con = self.con
        meta = con.execute(
            "SELECT id, kind, dtype, shape, layout, nbytes, {}, {} FROM "
            "arrays WHERE name = ? AND component = ? AND key = ?".format(
                con.schema.column("arrays", "checksums"),
                con.schema.column("arrays", "row_checksum")),
            (name, component, key)).fetchone()
        if meta is None:
            return None
        what = "corrupt array {!r} of {!r} (component {!r}, project store " \
            "{!r})".format(key, name, component, con.file)
        check_key(what, key_of(con, "arrays", meta[0],
                                "name, component, key"), (name, component, key))
        fields, row_checksum = meta[1:7], meta[7]
        check_types(what, *zip(fields, ARRAY_FIELDS, ARRAY_FIELD_TYPES))
        if row_checksum is None:
            if checked:
                raise ValueError("{}: its checksums are gone; its object was "
                                 "saved with them".format(what))
        elif row_checksum != fields_checksum(*fields):
            raise ValueError("{}: its row does not match its checksum".format(
                what))
        return meta[0], fields, what

    def read_array(self, name, component, key):
        con = self.con
        row = self.array_row(name, component, key)
        if row is None:     # its record says it was stored
            raise KeyError("no {!r} array of {!r} of {!r} in the project "
                           "store {!r}".format(key, component, name, con.file))
        array_id, fields, what = row
        kind, dtype, shape, layout, nbytes, checksums = fields
        chunks = con.execute(
            "SELECT rowid, idx, length(data) FROM chunks WHERE array_id = ? "
            "ORDER BY idx", (array_id,)).fetchall()
        for i, (rowid, idx, _) in enumerate(chunks):
            check_key(what, key_of(con, "chunks", rowid,
                                    "array_id, idx"), (array_id, idx))
            if idx != i:
                raise ValueError("{}: chunk {}".format(what, idx))
        checksums = stored_checksums(what, checksums, len(chunks))
        out, shape = empty_array(what, kind, dtype, shape, layout, nbytes,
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
        con = self.con
        if native.storeio is None or self.source is None or \
                len(dst) < self.direct_from or not con.in_transaction or \
                con.total_changes != con.read_base or \
                con.execute("PRAGMA journal_mode").fetchone()[0] == "wal":
            return False
        plan, pos = [], 0
        for i, (rowid, _, size) in enumerate(chunks):
            plan.append((rowid, pos, size,
                         None if checksums is None else checksums[i]))
            pos += size
        path, identity = self.source
        got = native.storeio.read_chunks(path, identity, dst, plan,
                                          min(self.threads, len(plan)),
                                          self.piece)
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
                with self.con.blobopen("chunks", "data", rowid,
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
