"""Samples of cube properties as the exchange formats take and give them:
the property a writer takes from a cube, checked against the volume index,
and raw sample files written and read inline after inline (the C order of
the cube's (inline, crossline, depth) arrays)."""
import math
import os

import numpy as np

from korvo_plugins.checked_files import open_regular

_COUNTS = ("IL_AMNT", "XL_AMNT", "DP_AMNT")


def volume_shape(record):
    """(inlines, crosslines, depth samples) that a record counts."""
    return tuple(int(record[k]) for k in _COUNTS)


def check_shape(prop_name, array3d, shape):
    if array3d.shape != shape:
        raise ValueError("Property {!r} has shape {}, the volume index {}."
                         .format(prop_name, array3d.shape, shape))


def property_to_write(cube, prop_name=None):
    """(name, array, shape) of the cube's property ``prop_name`` (default:
    the current one), refused when there is none or when its array does not
    fit the volume index."""
    prop_name = cube.current_property if prop_name is None else prop_name
    if prop_name is None:
        raise ValueError("Cube {!r} has no current property to write.".format(cube.name))
    array3d = np.asarray(cube.prop[prop_name]["array3d"])
    shape = volume_shape(cube.dict_vidx)
    check_shape(prop_name, array3d, shape)
    return prop_name, array3d, shape


def sample_dtype(array3d, byteorder):
    """The precision a property is written with: float64 for a float64
    array, float32 for any other; ``byteorder`` is "<" or ">"."""
    return np.dtype(byteorder + ("f8" if array3d.dtype == np.float64 else "f4"))


def write_samples(out, array3d, dtype):
    """The samples to the open binary file ``out`` as raw ``dtype``, one
    inline at a time so that no whole converted copy is held."""
    for inline in array3d:
        np.ascontiguousarray(inline, dtype=dtype).tofile(out)


def read_samples(path, shape, dtype, reader):
    """An array of ``shape`` from the raw ``dtype`` samples of the regular
    file ``path``, of that precision in the machine's byte order;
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
