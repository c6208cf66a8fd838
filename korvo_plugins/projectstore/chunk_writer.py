"""A save's way from an array into the chunk rows of the store file,
through the store's connection (functions of a connection; the store gives
the chunk stream, its pieces copied through its buffer, and the
`Writeback`).

Saves: each piece of an array is copied once into a buffer of the call's
own (`copy_size`, held in the CPU cache), hashed there and written from
there into the chunk's row (blob I/O): another thread may write into the
array meanwhile (no lock is taken), and each chunk then holds, with its
checksum, bytes the array held, so the file always loads. While a large
save goes on, the disk is asked to start writing what it handed to the
file so far (`Writeback`, through a descriptor SQLite holds), so that the
commit's fsync finds most of it written.

A replacement writes the new chunks under a new id before it frees the old
ones: the pages it writes are then new or were free at the last commit, so
the rollback journal need not copy them (a file holding replaced arrays
keeps their pages free for the next save).
"""
import json

import numpy as np
import xxhash

from korvo_plugins import recordcodec
from korvo_plugins.files import held_descriptor
from korvo_plugins.projectstore import native
from korvo_plugins.projectstore.row_codec import fields_checksum


def is_bulk_array(value):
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


def chunk_parts(pieces, size, nbytes):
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


class Writeback:
    """Asks the disk to start writing what a save has handed to the store
    file, each time `every` more bytes went in (`wrote(n)`), while the save
    goes on: the fsync of the commit then finds most of it written instead
    of writing all of it. A hint only: the commit's fsync still makes the
    data durable. The hint goes through a descriptor SQLite holds on the
    file opened (found by device and inode, used and never closed; see
    "Descriptors" in the package's text). Should that descriptor be closed and its number reused before the
    hint, the hint reaches another open file, where it is harmless.
    `source` is the store's (absolute path, (device, inode)) of the file
    opened, or None (no hints)."""

    def __init__(self, source, every):
        self.file = None if native.storeio is None or source is None \
            else source[1]
        self.every, self.pending = every, 0

    def wrote(self, nbytes):
        self.pending += nbytes
        if self.pending >= self.every and self.file is not None:
            self.pending = 0
            fd = held_descriptor(*self.file)
            if fd is not None:
                native.storeio.start_writeback(fd)


def prepare_array(value, where):
    """Check an array before anything is written: (kind, array, data) with
    data the encoded element list of an object array, or None for an entry
    that is not a bulk array."""
    if not is_bulk_array(value):
        return None
    if value.dtype.kind == "O":
        return ("object", value, recordcodec.encode_elements(value, where))
    recordcodec.check_array_dtype(value.dtype, where)
    return ("raw", value, None)


def replace_arrays(con, name, component, prepared, chunks, writeback):
    """Store through the connection `con` the arrays of `prepared` [(key,
    array or None)] in place of all arrays of (name, component); `chunks`
    gives the (size, parts) of each chunk of an array's bytes (the store's
    chunk stream), and `writeback` hears of each chunk written. The new
    chunks are written before the old ones are freed, so that a
    replacement never overwrites pages the transaction may have to restore
    (no journal copy)."""
    next_id = con.execute(
        "SELECT max((SELECT coalesce(max(id), 0) FROM arrays), "
        "(SELECT coalesce(max(array_id), 0) FROM chunks)) + 1"
    ).fetchone()[0]
    rows = []
    for key, prep in prepared:
        if prep is not None:
            rows.append((next_id, name, component, key) + _write_chunks(
                con, next_id, prep, chunks, writeback))
            next_id += 1
    drop_arrays(con, name, component)
    con.executemany(
        "INSERT INTO arrays (id, name, component, key, kind, dtype, "
        "shape, layout, nbytes, checksums, row_checksum) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)


def drop_arrays(con, name, component=None, key=None):
    """Delete the arrays of `name` (of its `component`, its `key`) and
    their chunks."""
    cond, args = "name = ?", [name]
    for col, val in (("component", component), ("key", key)):
        if val is not None:
            cond += " AND {} = ?".format(col)
            args.append(val)
    con.execute("DELETE FROM chunks WHERE array_id IN (SELECT id FROM "
                "arrays WHERE {})".format(cond), args)
    con.execute("DELETE FROM arrays WHERE " + cond, args)


def _write_chunks(con, array_id, prepared, chunks, writeback):
    """Write the chunks, telling `writeback` the bytes of each; return
    (kind, dtype, shape, layout, nbytes, checksums, row checksum). Each
    piece of the array is copied once into the store's buffer (`chunks`),
    hashed there and written from there: another thread may write into the
    array meanwhile (no lock is taken), and the file then holds, chunk by
    chunk, bytes the array held, with their checksums."""
    kind, a, data = prepared
    layout, src = "C", a
    if kind == "object":
        src = np.frombuffer(data, np.uint8)
    elif a.flags.f_contiguous and not a.flags.c_contiguous:
        layout, src = "F", a.T      # the transpose is C-contiguous
    if src.flags.c_contiguous:
        src = src.reshape(-1).view(np.uint8)
    checksums, digest = [], xxhash.xxh3_64()
    for size, parts in chunks(src):
        rowid = con.execute(
            "INSERT INTO chunks VALUES (?, ?, zeroblob(?))",
            (array_id, len(checksums), size)).lastrowid
        digest.reset()
        # blob I/O copies the bytes straight into the row's pages
        with con.blobopen("chunks", "data", rowid) as blob:
            for part in parts:
                digest.update(part)
                blob.write(part)
        checksums.append(digest.intdigest())
        writeback.wrote(size)
    fields = (kind, a.dtype.str, json.dumps(a.shape), layout, src.nbytes,
              json.dumps(checksums))
    return fields + (fields_checksum(*fields),)


def copies(src, room):
    """The bytes of `src` in C order, copied piece by piece into the buffer
    `room` (uint8): each piece a view of it, valid until the next. One
    call writes at a time (the store refuses a nested one)."""
    if src.itemsize > len(room):    # an element larger than it
        room = np.empty(src.itemsize, np.uint8)
    for block in _blocks(src, len(room)):
        if block.nbytes:
            piece = room[:block.nbytes]
            np.copyto(piece.view(block.dtype).reshape(block.shape),
                      block, casting="no")
            yield piece
