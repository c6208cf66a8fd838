"""Samples of cube properties as the exchange formats take and give them:
raw sample files written and read inline after inline (the C order of the
cube's (inline, crossline, depth) arrays). What a writer takes from a cube
is its `cube_version`.

A writer returns the digest of the bytes it wrote, which the format keeps
beside the samples' records (header, properties file); its reader checks
the samples against it, so that an import never joins the records of one
export to the samples of another that replaced the files meanwhile."""
import math

import numpy as np
import xxhash

from korvo_plugins.files import filling, opened_regular, read_into

_COUNTS = ("IL_AMNT", "XL_AMNT", "DP_AMNT")


def volume_shape(record, source=None):
    """(inlines, crosslines, depth samples) that a record counts; ValueError
    naming ``source`` (the record's file) when a count is missing or not a
    whole number."""
    missing = [key for key in _COUNTS if key not in record]
    if missing:
        raise ValueError("{} lacks {}.".format(source, ", ".join(missing)))
    wrong = [key for key in _COUNTS if isinstance(record[key], bool) or not isinstance(record[key], int)]
    if wrong:
        raise ValueError("{}: {} must be a whole number, not {!r}.".format(source, wrong[0], record[wrong[0]]))
    return tuple(record[k] for k in _COUNTS)


# The element types a property keeps through the exchange files: every one
# a cube property holds but long double, whose layout differs between
# machines and which no other type holds exactly.
SAMPLE_TYPES = tuple(np.dtype(name) for name in (
    "bool", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64",
    "float16", "float32", "float64"))


def format_name(dtype):
    """The name files of raw little-endian samples of ``dtype`` record
    ("int16 little-endian")."""
    return "{} little-endian".format(dtype.name)


# The samples' dtype by the name their file records.
SAMPLE_FORMATS = {format_name(dtype): dtype.newbyteorder("<") for dtype in SAMPLE_TYPES}


def sample_dtype(prop_name, array3d, byteorder, file_kind):
    """The type the property ``prop_name`` (None: samples of no property)
    is written with: the element type of ``array3d`` in the byte order
    ``byteorder`` ("<" or ">"); ValueError naming the property and
    ``file_kind`` when it is not one of SAMPLE_TYPES."""
    if array3d.dtype.newbyteorder("=") not in SAMPLE_TYPES:
        raise ValueError("{} values of dtype {}, which a {} cannot hold exactly.".format(
            "Samples hold" if prop_name is None else "Property {!r} holds".format(prop_name),
            array3d.dtype, file_kind))
    return array3d.dtype.newbyteorder(byteorder)


def _digest():
    return xxhash.xxh3_64()


def write_samples(path, array3d, dtype):
    """The samples to the temporary file ``path`` (see `filling`) as raw
    ``dtype``, one inline at a time so that no whole converted copy is
    held; returns the digest of what was written (hex text). Each inline is copied into a buffer of the
    writer's own, hashed there and written from there: the cube's array may
    change meanwhile (a thread editing it in place while the write lets go
    of the interpreter), and the digest must be that of the bytes written."""
    digest = _digest()
    inline_copy = np.empty(array3d.shape[1:], dtype)
    raw = inline_copy.reshape(-1).view(np.uint8)
    with filling(path) as out:
        for inline in array3d:
            np.copyto(inline_copy, inline, casting="unsafe")
            digest.update(raw)
            out.write(raw)
    return digest.hexdigest()


def read_samples(path, shape, dtype, reader, digest=None):
    """An array of ``shape`` from the raw ``dtype`` samples of the regular
    file ``path``, of that element type in the machine's byte order;
    ValueError when a count of ``shape`` is not positive, the file's size
    differs from what ``reader`` (named in the messages) needs, or its
    bytes are not those of the ``digest`` its writer recorded (None: none
    recorded, as in files of earlier builds)."""
    with opened_regular(path) as (fd, st):
        if any(n < 1 for n in shape):
            raise ValueError("Cannot read {}: the sample counts {} ({}) must each be 1 or more."
                             .format(path, tuple(shape), reader))
        count = math.prod(int(n) for n in shape)
        size = st.st_size
        samples = np.empty(count, dtype) if size == count * dtype.itemsize else None
        hasher = None if digest is None else _digest()
        if samples is not None and read_into(fd, memoryview(samples.view(np.uint8)), hasher) != size:
            size, samples = "fewer", None  # cut short while it was read
    if samples is None:
        raise ValueError("{} holds {} bytes, {} needs {}.".format(path, size, reader, count * dtype.itemsize))
    if hasher is not None and hasher.hexdigest() != digest:
        raise ValueError("{} does not hold the samples that {} was written with: the dataset changed "
                         "while it was read (written again meanwhile: read it again), or its files were "
                         "changed since it was written.".format(path, reader))
    if dtype.kind == "b":
        return (samples.view(np.uint8) != 0).reshape(shape)  # any byte but 0 is True, as numpy casts it
    return samples.astype(dtype.newbyteorder("="), copy=False).reshape(shape)
