"""SEG-Y export of one cube property (revision 1).

Samples keep their values: float properties are written as 4-byte IEEE
floats (format 5; float64 rounds to float32, as SEG-Y has no wider float
that readers take; one beyond float32's range is refused), int8, int16
and int32 ones as 1-, 2- and 4-byte two's complement integers (formats 8,
3 and 2), and unsigned, int64 and bool ones
in the smallest of these that holds every value. A property none of them
holds is refused, naming it, before the file is made.

One trace per (inline, crossline), inline after inline, with in each trace
header the inline number (byte 189), crossline number (193), CDP X (181)
and CDP Y (185) scaled by the coordinate scalar (71), the sample count and
the sample interval (115, 117) and the first depth as delay (109).

The depth axis reads back as the readers of these fields take them: the
sample interval counts thousandths of a depth unit (SEG-Y's microseconds,
so readers that show milliseconds show the depth step) and the delay whole
depth units, both in signed 16-bit fields. A depth step that is not a
positive multiple of 0.001 up to 32.767, a first depth that is not a whole
number in -32768..32767, or more than 32767 samples per trace cannot be
written so and is refused before the file is made. The exact first depth
and step also stand in the textual header. Inline and crossline numbers
of the volume index that are not whole or do not fit the 32-bit trace
header fields are refused too, before the file is made: the trace headers
would name other lines than the textual header.

The textual header is always 40 cards of 80 printable ASCII characters,
card k starting "C k" (see `segy_text`), written in EBCDIC. The binary
header holds the trace count (bytes 3213 and 3215, modulo 65536), the
sample interval (3217, 3219), the sample count (3221, 3223), the format
code (3225), revision 1.0 (3501, 0x0100), fixed-length traces (3503) and
no extended textual headers (3505); its other bytes are zero.
"""
from collections import namedtuple

import numpy as np

from korvo_plugins.files import atomic_files, file_target, filling, one_look_at_locks, path_name
from .cube_samples import sample_dtype
from .cube_version import cube_version, current_property_name
from .segy_text import ebcdic, text_file_header, text_header

_INT32 = 2 ** 31 - 1
_INT16 = 2 ** 15 - 1
_REVISION_1 = 0x0100  # major revision in the high byte


def _coordinate_scalar(traces_xy):
    """(SEG-Y scalar, integer coordinates) keeping as many decimals as fit."""
    if not np.all(np.isfinite(traces_xy)):
        raise ValueError("Trace coordinates must be finite numbers.")
    biggest = float(np.max(np.abs(traces_xy))) if traces_xy.size else 0.0
    for factor in (100, 10, 1):
        if biggest * factor < _INT32:
            return (-factor if factor > 1 else 1), np.rint(traces_xy * factor).astype(np.int64)
    for divisor in (10, 100, 1000, 10000):
        if biggest / divisor < _INT32:
            return divisor, np.rint(traces_xy / divisor).astype(np.int64)
    raise ValueError("Trace coordinates are too large for SEG-Y headers.")


def _depth_fields(vidx, nsample):
    """(sample interval, delay) that read back as the cube's depth axis."""
    step, first = float(vidx["DP_NCRT"]), float(vidx["DP_FRST"])
    interval = round(step * 1000) if np.isfinite(step) else 0
    if not 0 < interval <= _INT16 or interval / 1000.0 != step:
        raise ValueError("SEG-Y cannot hold a depth step of {!r}: it needs a positive multiple of "
                         "0.001 up to {}.".format(step, _INT16 / 1000.0))
    if not (np.isfinite(first) and first == int(first) and -_INT16 - 1 <= first <= _INT16):
        raise ValueError("SEG-Y cannot hold a first depth of {!r}: it needs a whole number from "
                         "{} to {}.".format(first, -_INT16 - 1, _INT16))
    if not 0 < nsample <= _INT16:
        raise ValueError("SEG-Y cannot hold {} samples per trace: 1 to {}.".format(nsample, _INT16))
    return interval, int(first)


def _check_line_numbers(cube_name, vidx, shape):
    """Refuse inline and crossline numbers of the volume index (FRST + k *
    NCRT for k below the array's count) that the 32-bit trace header fields
    cannot hold as they are: ValueError when one is not whole,
    OverflowError when one is out of range, naming the cube."""
    for prefix, what, count in (("IL_", "inline", shape[0]), ("XL_", "crossline", shape[1])):
        first, step = vidx[prefix + "FRST"], vidx[prefix + "NCRT"]
        with np.errstate(all="ignore"):
            numbers = float(first) + float(step) * np.arange(count, dtype=np.float64)
            whole = np.isfinite(numbers) & (numbers == np.round(numbers))
        if whole.all() and not np.any((numbers < -_INT32 - 1) | (numbers > _INT32)):
            continue
        error = ValueError if not whole.all() else OverflowError
        raise error("Cube {!r}: SEG-Y cannot hold the {} numbers {!r} to {!r} of the volume index ({}FRST {!r}, "
                    "{}NCRT {!r}, {} lines): its trace headers take whole numbers from {} to {}.".format(
                        cube_name, what, float(numbers[0]), float(numbers[-1]), prefix, first, prefix, step,
                        count, -_INT32 - 1, _INT32))


# The sample formats written: SEG-Y format code, big-endian dtype, words of the textual header.
_Format = namedtuple("_Format", "code dtype words")
_FLOAT = _Format(5, np.dtype(">f4"), "IEEE FLOAT")
_INTEGERS = (_Format(8, np.dtype("i1"), "1-BYTE INTEGER"), _Format(3, np.dtype(">i2"), "2-BYTE INTEGER"),
             _Format(2, np.dtype(">i4"), "4-BYTE INTEGER"))


def _value_range(values):
    """(least, greatest) of integer ``values`` as Python ints; (0, 0) for none."""
    return (int(values.min()), int(values.max())) if values.size else (0, 0)


def _holds(sample_format, low, high):
    info = np.iinfo(sample_format.dtype)
    return info.min <= low and high <= info.max


def _check_float_range(prop_name, array3d):
    """ValueError, naming the property, when a finite value of ``array3d``
    rounds to an infinity as a 4-byte float; checked one inline at a time."""
    if array3d.dtype.itemsize <= 4:
        return
    for inline in array3d:
        with np.errstate(over="ignore"):
            beyond = np.isinf(inline.astype(np.float32)) & np.isfinite(inline)
        if beyond.any():
            raise ValueError("Property {!r} holds the value {!r}, beyond the range of the 4-byte IEEE floats "
                             "SEG-Y holds (largest magnitude {!r}).".format(
                                 prop_name, float(inline[beyond][0]), float(np.finfo(np.float32).max)))


def _sample_format(prop_name, array3d):
    """The sample format (see `_FLOAT`, `_INTEGERS`) that holds the values
    of the property ``prop_name`` (see the module's text); ValueError,
    naming the property, when none does."""
    dtype = sample_dtype(prop_name, array3d, ">", "SEG-Y file")
    if dtype.kind == "f":
        _check_float_range(prop_name, array3d)
        return _FLOAT
    if dtype.kind == "i" and dtype.itemsize <= 4:
        return next(f for f in _INTEGERS if f.dtype.itemsize == dtype.itemsize)
    low, high = _value_range(array3d)
    for candidate in _INTEGERS:
        if _holds(candidate, low, high):
            return candidate
    raise ValueError("Property {!r} holds {} values from {} to {}, which no SEG-Y sample format this "
                     "writer writes holds exactly (the widest: 4-byte integers, {} to {}).".format(
                         prop_name, dtype.newbyteorder("="), low, high, -_INT32 - 1, _INT32))


@one_look_at_locks
def write_segy(cube, file_name, prop_name=None, stfhfn=None):
    """Write the cube's property ``prop_name`` (default: the current one) to
    ``file_name``; ``stfhfn`` names a text file whose first 40 lines become
    the textual header. Everything is checked before the file is made.
    The textual and binary headers come first; the traces follow in
    blocks of whole inlines, each one array of trace headers and big-endian
    samples made here (the cube's own array is only read). Everything is
    written from one version of the cube, taken first."""
    file_name = path_name(file_name)
    # names and arguments before the cube is read: a refusal takes nothing of it
    file_target(file_name)
    given_text = None if stfhfn is None else text_file_header(stfhfn)
    prop_name = current_property_name(cube, prop_name)
    version = _version(cube, prop_name)
    array3d, shape, vidx = version.array(prop_name), version.shape, version.records["dict_vidx"]
    sample_format = _sample_format(prop_name, array3d)
    traces_ln = np.asarray(version.traces_ln)
    traces_xy = np.asarray(version.traces_xy, dtype=np.float64)
    scalar, xy = _coordinate_scalar(traces_xy)
    interval, delay = _depth_fields(vidx, shape[2])
    _check_line_numbers(version.name, vidx, shape)
    text = given_text or text_header(version.name, prop_name, vidx, traces_ln, shape,
                                     (sample_format.code, sample_format.words))

    with atomic_files(file_name) as (temp,), filling(temp) as out:
        out.write(ebcdic(text))
        out.write(_binary_header(shape[0] * shape[1], interval, shape[2], sample_format))
        _write_traces(out, array3d, shape, traces_ln, xy, scalar, interval, delay, sample_format)


def _version(cube, prop_name):
    """The cube's version to write, with its trace lists. The cube refuses
    to make trace lists of line numbers beyond 32 bits (ValueError): such
    a volume index is then refused as `_check_line_numbers` refuses it."""
    try:
        return cube_version(cube, [prop_name], records=("dict_vidx",), traces=True)
    except ValueError:
        plain = cube_version(cube, [prop_name], records=("dict_vidx",))
        _check_line_numbers(plain.name, plain.records["dict_vidx"], plain.shape)
        raise


_BLOCK_BYTES = 8 << 20  # traces written at once, about


def _header_dtype(fields, first_byte, itemsize):
    """The big-endian record of ``fields`` ((name, first byte as SEG-Y counts
    it, type), ...) in a header of ``itemsize`` bytes starting at byte
    ``first_byte``; the bytes of no field stay zero."""
    return np.dtype({"names": [f[0] for f in fields], "formats": [f[2] for f in fields],
                     "offsets": [f[1] - first_byte for f in fields], "itemsize": itemsize})


# The trace header fields written, bytes counted from 1 in each 240-byte header.
_TRACE_HEADER = _header_dtype((("scalar", 71, ">i2"), ("delay", 109, ">i2"), ("count", 115, ">i2"),
                               ("interval", 117, ">i2"), ("cdp_x", 181, ">i4"), ("cdp_y", 185, ">i4"),
                               ("inline", 189, ">i4"), ("crossline", 193, ">i4")), 1, 240)
# The binary header fields written, bytes counted from 1 in the file (3201 to 3600).
_BINARY_HEADER = _header_dtype((("traces", 3213, ">u2"), ("auxiliary_traces", 3215, ">u2"),
                                ("interval", 3217, ">i2"), ("interval_original", 3219, ">i2"),
                                ("samples", 3221, ">i2"), ("samples_original", 3223, ">i2"),
                                ("format", 3225, ">i2"), ("revision", 3501, ">u2"),
                                ("fixed_length", 3503, ">i2"), ("extended_headers", 3505, ">i2")), 3201, 400)


def _binary_header(ntrace, interval, nsample, sample_format):
    """The 400 bytes of the binary header (see the module's text)."""
    header = np.zeros((), _BINARY_HEADER)
    header["traces"] = header["auxiliary_traces"] = ntrace % 65536
    header["interval"] = header["interval_original"] = interval
    header["samples"] = header["samples_original"] = nsample
    header["format"], header["revision"] = sample_format.code, _REVISION_1
    header["fixed_length"], header["extended_headers"] = 1, 0
    return header.tobytes()


def _write_traces(out, array3d, shape, lines, xy, scalar, interval, delay, sample_format):
    """Every trace (inline after inline), its header then its samples in
    ``sample_format``, to ``out``, a block of whole inlines at a time.
    ``lines`` is the cube's trace list: the numbers of its volume index,
    which `_check_line_numbers` found whole and within the 32-bit fields."""
    nil, nxl, nsample = shape
    samples = sample_format.dtype
    # values another thread writes meanwhile may not fit a format narrower than the array's type
    narrowed = samples.kind == "i" and not np.can_cast(array3d.dtype, samples)
    trace = np.dtype([("header", _TRACE_HEADER), ("samples", samples, (nsample,))])
    per_block = max(1, _BLOCK_BYTES // max(1, nxl * trace.itemsize))  # inlines
    buffer = np.zeros(min(per_block, nil) * nxl, trace)
    buffer["header"]["scalar"], buffer["header"]["count"] = scalar, nsample
    buffer["header"]["interval"], buffer["header"]["delay"] = interval, delay
    for first in range(0, nil, per_block):
        last = min(first + per_block, nil)
        traces = slice(first * nxl, last * nxl)
        block = buffer[:traces.stop - traces.start]
        header = block["header"]
        header["inline"], header["crossline"] = lines[traces, 0], lines[traces, 1]
        header["cdp_x"], header["cdp_y"] = xy[traces, 0], xy[traces, 1]
        values = array3d[first:last].reshape(-1, nsample)
        if narrowed:  # checked and cast from one copy, which no other thread writes
            values = np.array(values)
        if narrowed and not _holds(sample_format, *_value_range(values)):
            raise ValueError("The samples changed while they were written: they no longer fit the "
                             "{} the file holds; nothing was written.".format(sample_format.words))
        with np.errstate(over="ignore"):  # a float64 beyond float32's range becomes an infinity
            block["samples"] = values  # one cast to the file's samples
        out.write(block.data)
