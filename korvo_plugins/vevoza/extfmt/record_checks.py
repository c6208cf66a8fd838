"""The records a cube reader finds in a file, checked as the cube's
make_from_vidx checks a volume index before it builds on one, and for
what the cube later reads of the corner and format-parameter records:
numbers that are finite, counts that are whole and agree (those of the
format-parameter record where it has them), steps that are not zero. A
file that fails is refused with a ValueError naming it and the key,
before any cube exists."""
import math
from numbers import Real

from korvo.utils.convert_parms import sample_count

_AXES = ("IL_", "XL_", "DP_")
_CORNERS = ("AXIS_ORX", "AXIS_ORY", "AXIS_ORZ", "AXIS_XLX", "AXIS_XLY", "AXIS_XLZ",
            "AXIS_ILX", "AXIS_ILY", "AXIS_ILZ", "AXIS_DPZ")
_PARM_NUMBERS = ("TRACE_START", "PANEL_START", "SAMPLE_START", "SAMPLE_INC", "PNDX", "PNDY", "TRDX", "TRDY")
_PARM_COUNTS = ("NUM_PANELS", "NUM_TRACES", "NUM_SAMPLES")
# A step of the grid in map XY: inline (panel), crossline (trace).
_STEPS = (("PNDX", "PNDY"), ("TRDX", "TRDY"))
_WHAT = {"dict_vidx": "volume index", "dict_vxyz": "corner record", "dict_parm": "format-parameter record"}


class _Refusal(Exception):
    pass


def _number(records, attr, key):
    record = records[attr]
    if key not in record:
        raise _Refusal("the {} lacks {}".format(_WHAT[attr], key))
    value = record[key]
    if isinstance(value, bool) or not isinstance(value, Real):
        raise _Refusal("{} of the {} must be a number, not {!r}".format(key, _WHAT[attr], value))
    if not math.isfinite(value):
        raise _Refusal("{} of the {} must be finite, not {!r}".format(key, _WHAT[attr], value))
    return value


def _count(records, attr, key):
    _number(records, attr, key)
    try:
        return sample_count(records[attr], key, _WHAT[attr])
    except ValueError as refusal:
        raise _Refusal(str(refusal)) from None


def _check(records, shape):
    counts = []
    for prefix in _AXES:
        for part in ("FRST", "LAST", "NCRT"):
            _number(records, "dict_vidx", prefix + part)
        counts.append(_count(records, "dict_vidx", prefix + "AMNT"))
        if records["dict_vidx"][prefix + "NCRT"] == 0:  # every line would stand at one place
            raise _Refusal("{}NCRT of the volume index must not be 0".format(prefix))
    for key in _CORNERS:
        _number(records, "dict_vxyz", key)
    for key in _PARM_NUMBERS:
        _number(records, "dict_parm", key)
    for key, prefix, count in zip(_PARM_COUNTS, _AXES, counts):
        if key in records["dict_parm"] and _count(records, "dict_parm", key) != count:
            raise _Refusal("{} of the format-parameter record is {!r}, {}AMNT of the volume index {}".format(
                key, records["dict_parm"][key], prefix, count))
    for x, y in _STEPS:
        if records["dict_parm"][x] == 0 and records["dict_parm"][y] == 0:
            raise _Refusal("{} and {} of the format-parameter record must not both be 0".format(x, y))
    if records["dict_parm"]["SAMPLE_INC"] == 0:
        raise _Refusal("SAMPLE_INC of the format-parameter record must not be 0")
    if tuple(shape) != tuple(counts):
        raise _Refusal("the samples are laid out as {}, the volume index counts {}".format(
            tuple(shape), tuple(counts)))
    return tuple(counts)


def check_records(source, records, shape):
    """The counts (inlines, crosslines, depth samples) of ``records`` (the
    file's records by cube attribute: dict_vidx, dict_vxyz, dict_parm),
    which ``shape``, the layout the file gives its samples, must equal;
    ValueError naming ``source`` and the key otherwise."""
    try:
        return _check(records, shape)
    except _Refusal as refusal:
        raise ValueError("Cannot read a cube from {!r}: {}".format(source, refusal)) from None
