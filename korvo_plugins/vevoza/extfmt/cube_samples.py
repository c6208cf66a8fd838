"""Samples of cube properties as the exchange formats take and give them:
raw sample files written and read inline after inline (the C order of the
cube's (inline, crossline, depth) arrays). What a writer takes from a cube
is its `cube_version`."""
import math
import os

import numpy as np

from korvo_plugins.checked_files import open_regular

_COUNTS = ("IL_AMNT", "XL_AMNT", "DP_AMNT")


def volume_shape(record):
    """(inlines, crosslines, depth samples) that a record counts."""
    return tuple(int(record[k]) for k in _COUNTS)


# The element types a property keeps through the exchange files: every one
# a cube property holds but long double, whose layout differs between
# machines and which no other type holds exactly.
SAMPLE_TYPES = tuple(np.dtype(name) for name in (
    "bool", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64",
    "float16", "float32", "float64"))


def sample_dtype(prop_name, array3d, byteorder, file_kind):
    """The type the property ``prop_name`` is written with: the element
    type of ``array3d`` in the byte order ``byteorder`` ("<" or ">");
    ValueError naming the property and ``file_kind`` when it is not one
    of SAMPLE_TYPES."""
    if array3d.dtype.newbyteorder("=") not in SAMPLE_TYPES:
        raise ValueError("Property {!r} holds values of dtype {}, which a {} cannot hold exactly.".format(
            prop_name, array3d.dtype, file_kind))
    return array3d.dtype.newbyteorder(byteorder)


def write_samples(path, array3d, dtype):
    """The samples to the new file ``path`` as raw ``dtype``, one inline at
    a time so that no whole converted copy is held."""
    with open(path, "wb") as out:
        for inline in array3d:
            np.ascontiguousarray(inline, dtype=dtype).tofile(out)


def read_samples(path, shape, dtype, reader):
    """An array of ``shape`` from the raw ``dtype`` samples of the regular
    file ``path``, of that element type in the machine's byte order;
    ValueError when a count of ``shape`` is not positive or the file's size
    differs from what ``reader`` (named in the messages) needs."""
    with open_regular(path) as src:
        if any(n < 1 for n in shape):
            raise ValueError("Cannot read {}: the sample counts {} ({}) must each be 1 or more."
                             .format(path, tuple(shape), reader))
        count = math.prod(int(n) for n in shape)
        size = os.fstat(src.fileno()).st_size
        samples = np.fromfile(src, dtype=dtype, count=count) if size == count * dtype.itemsize else None
    if samples is None or samples.size != count:
        raise ValueError("{} holds {} bytes, {} needs {}.".format(path, size, reader, count * dtype.itemsize))
    return samples.astype(dtype.newbyteorder("=")).reshape(shape)
