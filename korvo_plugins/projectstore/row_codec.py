"""Checksums of the stored rows and chunks, and the checks of a row's
fields before its value is used.

Checksums (XXH3, 64 bits): every row of records carries one of its value
(an object's geom row: and of its `saved_rows`), every row of props one
of its value (which repeats the row's position), every arrays row one of its kind, dtype,
shape, layout, byte count and chunk checksums, and those of its chunks.
A row found by its key must hold that key: else the table and its index
disagree. A load checks each
row and chunk it reads: a mismatch is a ValueError naming the object, the
component (and the array) before the row's value is used, and so is a
row whose value does not decode or has another SQLite type than written.
They guard against accidents (a damaged disk, a tool editing the file),
not against a deliberate edit, which can compute them anew.
"""
import json

import numpy as np
import xxhash

from korvo_plugins import recordcodec


def empty_array(what, kind, dtype, shape, layout, nbytes, stored):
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


def stored_checksums(what, text, count):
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
ARRAY_FIELDS = ("kind", "dtype", "shape", "layout", "nbytes", "checksums")
ARRAY_FIELD_TYPES = (str, str, str, str, int, (str, type(None)))
# What decoding a damaged record may raise (never an error of the machine).
DECODE_ERRORS = (ValueError, TypeError, LookupError, ArithmeticError,
                  RecursionError)


def check_types(what, *fields):
    """ValueError headed `what` unless each (value, its column, the types
    it may have) holds such a value: a damaged row may hold any SQLite
    type (a BLOB where text was written, text where a number was)."""
    for value, column, types in fields:
        if not isinstance(value, types):
            raise ValueError("{}: its {} column holds {}".format(
                what, column, type(value).__name__))


def fields_checksum(*fields):
    """XXH3 (64 bits) of a row's stored fields, as SQLite's signed integer."""
    value = xxhash.xxh3_64_intdigest(json.dumps(fields).encode("utf-8"))
    return value - (1 << 64) if value >> 63 else value


def record_checksum(text, saved_rows=None):
    """The checksum of a records row: of its value, and of the object's
    `saved_rows` when the row holds them (an object's geom row)."""
    if saved_rows is None:
        return fields_checksum(text)
    return fields_checksum(text, saved_rows)


def _check_record_checksum(what, text, saved_rows, checksum):
    """ValueError headed `what` when a records row does not match its
    checksum (None: the row predates row checksums; a row listing its
    object's rows was written with one, so it must have it)."""
    if checksum is None:
        if saved_rows is not None:
            raise ValueError(what + ": its checksum is gone; its row was "
                             "saved with one")
    elif checksum != record_checksum(text, saved_rows):
        raise ValueError(what + ": its row does not match its checksum")


def check_key(what, got, wanted):
    """ValueError headed `what` when the key columns a row found by them
    holds in its table (`got`, None: no such row) are not those asked for
    (`wanted`): the table and its index disagree (a damaged file)."""
    if got is None or tuple(got) != tuple(wanted):
        raise ValueError("{}: its row holds the key {!r}, its index {!r}; "
                         "the table and its index disagree".format(
                             what, got and tuple(got), tuple(wanted)))


def key_of(con, table, rowid, columns):
    """The `columns` of the row `rowid` of `table` as the table holds them:
    a query that finds a row through an index reads the indexed columns
    from the index, so a row found by its key is read again by its rowid
    to learn whether the table and the index agree (`check_key`)."""
    return con.execute("SELECT {} FROM {} WHERE rowid = ?".format(
        columns, table), (rowid,)).fetchone()


def checked_record(what, text, checksum, saved_rows=None):
    """`what`, the head of the errors of a stored value, once its records
    row holds the types written and matches its checksum (None: the row
    predates row checksums): else a ValueError so headed, whatever SQLite
    type the damage left."""
    check_types(what, (text, "value", str),
                 (saved_rows, "saved_rows", (str, type(None))))
    _check_record_checksum(what, text, saved_rows, checksum)
    return what
