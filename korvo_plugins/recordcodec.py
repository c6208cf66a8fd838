"""Exact, code-free text encoding of the records a project store keeps.

A record (a dictionary of style, index or change-tracking values) becomes
ASCII JSON in which every value that JSON cannot tell apart by itself
carries a one-key tag object, so that a decoded record equals the original
in keys, key order and value types:

    None, bool, str, finite float  plain JSON (floats by repr: exact)
    int                            plain JSON; beyond 64 bits {"$i": hex}
    float inf/nan                  {"$f": 16 hex digits of the IEEE bits}
    complex                        {"$c": [bits of real, bits of imag]}
    list / tuple                   [...] / {"$t": [...]}
    dict (any encodable keys)      {"$d": [[key, value], ...]}
    bytes / bytearray              {"$b": base64} / {"$ba": base64}
    numpy scalar                   {"$n": [dtype str, base64 bytes]}
    numpy array                    {"$a": [dtype str, shape, order, base64]}
    numpy object array             {"$ao": [shape, [elements]]}
    datetime.datetime              {"$dt": [y, m, d, H, M, S, us, fold,
                                            UTC offset as timedelta]}
    datetime.date / timedelta      {"$date": [y, m, d]} / {"$td": [d, s, us]}

Decoding only builds these types: a file written by anyone else can give
wrong values or an exception, never run code (unlike pickle), nor
allocate for more elements than it gives (an object array's shape must
count its elements). Types are
matched exactly (a subclass such as an IntEnum, an OrderedDict or a masked
array would lose what makes it special), so anything else raises TypeError
naming where in the record it sits.
"""
import base64
import datetime
import json
import math
import struct

import numpy as np

_INT64 = 1 << 63


def encode(value, where="value"):
    """Return the ASCII text of `value`; TypeError names `where` on failure."""
    return _dumps(_enc(value, where))


def decode(text):
    """Inverse of `encode`."""
    return _dec(json.loads(text))


def encode_elements(a, where="array"):
    """ASCII bytes of the elements of object array `a`, in C order."""
    return _dumps(_enc_elements(a, where)).encode("ascii")


def decode_elements(data, shape, what="corrupt object array"):
    """Object array of `shape` from what `encode_elements` gave; ValueError
    starting with `what` when `shape` does not count the elements given."""
    return _dec_object_array(shape, json.loads(bytes(data).decode("ascii")),
                             what)


def check_array_dtype(dtype, where):
    """Raise TypeError unless arrays of `dtype` can be stored exactly."""
    if dtype.fields is not None or dtype.kind == "V" or dtype.subdtype:
        raise TypeError("cannot store {}: structured dtype {} is not "
                        "supported".format(where, dtype))


def _dumps(j):
    return json.dumps(j, allow_nan=False, separators=(",", ":"))


def _bits(x):
    return struct.pack("<d", x).hex()


def _unbits(h):
    return struct.unpack("<d", bytes.fromhex(h))[0]


def _b64(data):
    return base64.b64encode(data).decode("ascii")


def _enc_elements(a, where):
    return [_enc(v, "{}[{}]".format(where, i))
            for i, v in enumerate(a.ravel(order="C"))]


def _enc_array(a, where):
    if a.dtype.kind == "O":
        return {"$ao": [list(a.shape), _enc_elements(a, where)]}
    check_array_dtype(a.dtype, where)
    order = "F" if a.flags.f_contiguous and not a.flags.c_contiguous else "C"
    return {"$a": [a.dtype.str, list(a.shape), order,
                   _b64(a.tobytes(order=order))]}


def _enc(v, where):
    t = type(v)
    if v is None or t is bool or t is str:
        return v
    if t is int:
        return v if -_INT64 <= v < _INT64 else {"$i": hex(v)}
    if t is float:
        return v if v - v == 0.0 else {"$f": _bits(v)}
    if t is complex:
        return {"$c": [_bits(v.real), _bits(v.imag)]}
    if t is list:
        return [_enc(x, "{}[{}]".format(where, i)) for i, x in enumerate(v)]
    if t is tuple:
        return {"$t": [_enc(x, "{}[{}]".format(where, i))
                       for i, x in enumerate(v)]}
    if t is dict:
        return {"$d": [[_enc(k, "key {!r} of {}".format(k, where)),
                        _enc(x, "{}[{!r}]".format(where, k))]
                       for k, x in v.items()]}
    if t is bytes:
        return {"$b": _b64(v)}
    if t is bytearray:
        return {"$ba": _b64(v)}
    if t is np.ndarray:
        return _enc_array(v, where)
    if isinstance(v, np.generic) and not isinstance(v, np.void):
        return {"$n": [v.dtype.str, _b64(v.tobytes())]}
    if t is datetime.datetime:
        if v.tzinfo is not None and type(v.tzinfo) is not datetime.timezone:
            raise TypeError("cannot store {}: datetime with tzinfo of type "
                            "{}".format(where, type(v.tzinfo).__name__))
        off = v.utcoffset()
        return {"$dt": [v.year, v.month, v.day, v.hour, v.minute, v.second,
                        v.microsecond, v.fold,
                        None if off is None else _enc(off, where)]}
    if t is datetime.date:
        return {"$date": [v.year, v.month, v.day]}
    if t is datetime.timedelta:
        return {"$td": [v.days, v.seconds, v.microseconds]}
    raise TypeError("cannot store {}: values of type {}.{} are not supported"
                    .format(where, t.__module__, t.__qualname__))


def _dec_datetime(y, mo, d, h, mi, s, us, fold, off):
    tz = None if off is None else datetime.timezone(_dec(off))
    return datetime.datetime(y, mo, d, h, mi, s, us, tz, fold=fold)


def _dec_array(dtype, shape, order, data):
    raw = base64.b64decode(data)
    shape = tuple(shape)
    if order == "F":
        return np.frombuffer(raw, dtype).reshape(shape[::-1]).T.copy("F")
    return np.frombuffer(raw, dtype).reshape(shape).copy()


def check_shape(shape, size, what):
    """`shape` (as read from a file) as a tuple, when it is a list of
    counts whose product is `size`, the number of elements the file
    actually holds: ValueError otherwise, before anything is allocated."""
    if type(shape) is not list or not all(
            type(n) is int and n >= 0 for n in shape):
        raise ValueError("{}: shape {!r} is not a list of counts".format(
            what, shape))
    if math.prod(shape) != size:
        raise ValueError("{}: shape {} needs {} elements, {} are stored"
                         .format(what, shape, math.prod(shape), size))
    return tuple(shape)


def _dec_object_array(shape, items, what="corrupt record: object array"):
    if type(items) is not list:
        raise ValueError("{}: its elements are not a list".format(what))
    shape = check_shape(shape, len(items), what)
    out = np.empty(shape, dtype=object)
    flat = out.reshape(-1)
    for i, item in enumerate(items):
        flat[i] = _dec(item)   # one by one: a list item must not broadcast
    return out


_TAGS = {
    "$i": lambda p: int(p, 16),
    "$f": _unbits,
    "$c": lambda p: complex(_unbits(p[0]), _unbits(p[1])),
    "$t": lambda p: tuple(_dec(x) for x in p),
    "$d": lambda p: {_dec(k): _dec(x) for k, x in p},
    "$b": base64.b64decode,
    "$ba": lambda p: bytearray(base64.b64decode(p)),
    "$n": lambda p: np.frombuffer(base64.b64decode(p[1]), np.dtype(p[0]))[0],
    "$a": lambda p: _dec_array(*p),
    "$ao": lambda p: _dec_object_array(*p),
    "$dt": lambda p: _dec_datetime(*p),
    "$date": lambda p: datetime.date(*p),
    "$td": lambda p: datetime.timedelta(*p),
}


def _dec(j):
    if type(j) is list:
        return [_dec(x) for x in j]
    if type(j) is dict:
        if len(j) != 1:
            raise ValueError("corrupt record: untagged object")
        (tag, payload), = j.items()
        if tag not in _TAGS:
            raise ValueError("corrupt record: unknown tag {!r}".format(tag))
        return _TAGS[tag](payload)
    return j
