"""Record makers of a cube: format parameters and corners from its volume
index on a survey, and corners from the format parameters.

Every function returns a new dictionary that the caller owns.
"""
import math
from numbers import Real

import numpy as np

from korvo.utils.convert_grid import ln2xy, survey_grid

# Format parameters that keywords of get_parm_from_vidx may set, with the
# values a new cube gets otherwise.
_FORMAT_DEFAULTS = {
    "DATA_PRECISION": ("dataPrecision", "float32"),
    "DATA_VEL_TYPE": ("dataVelType", "Amplitude"),
    "DEPTH_OUTPUT": ("depthOutput", "Depth"),
    "TRACE_UNIT": ("traceUnit", "ft"),
    "PANEL_UNIT": ("panelUnit", "ft"),
    "SAMPLE_UNIT": ("sampleUnit", "ft"),
    "DATA_UNIT": ("dataUnit", "none"),
}
_KEYWORDS = {kw for kw, _ in _FORMAT_DEFAULTS.values()}


def _number(record, key):
    value = record[key]
    if isinstance(value, bool) or not isinstance(value, Real):
        raise TypeError("{} must be a number, got {!r}".format(key, value))
    return value


def sample_count(record, key, what="volume index"):
    """`record[key]`, the number of samples of a cube axis (a count of a
    volume index, or of the format-parameter record), as an int: a whole
    number of at least 1. TypeError for a value that is not a number,
    ValueError "<key> of the <what> is not a count of 1 or more: <value>"
    otherwise. The host and the companions (new cubes, readers) take counts
    by this rule; the plug-in modules take a count of 0 and refuse a
    fraction with TypeError (src/bind/checks.hpp, sample_count)."""
    value = _number(record, key)
    if not math.isfinite(value) or value < 1 or value != int(value):
        raise ValueError("{} of the {} is not a count of 1 or more: {!r}".format(key, what, value))
    return int(value)


def get_parm_from_vidx(dict_vidx, survey, **kwargs):
    """Format-parameter record of the cube that `dict_vidx` describes.

    PNDX, PNDY: X, Y offset from one cube inline to the next (IL_NCRT
    inline numbers); TRDX, TRDY: the same per cube crossline (XL_NCRT);
    TRACE_START, PANEL_START, SAMPLE_START: X, Y and depth of the origin
    node (IL_FRST, XL_FRST, DP_FRST). The parameter writer also gets the
    increments (PANEL_INC, TRACE_INC) and counts (NUM_PANELS, NUM_TRACES,
    NUM_SAMPLES); the counts let get_vxyz_from_parm rebuild the corners.
    """
    unknown = set(kwargs) - _KEYWORDS
    if unknown:
        raise TypeError("get_parm_from_vidx() got unexpected keyword(s): {}"
                        .format(", ".join(sorted(unknown))))
    il_frst, xl_frst = _number(dict_vidx, "IL_FRST"), _number(dict_vidx, "XL_FRST")
    il_ncrt, xl_ncrt = _number(dict_vidx, "IL_NCRT"), _number(dict_vidx, "XL_NCRT")
    dp_frst, dp_ncrt = _number(dict_vidx, "DP_FRST"), _number(dict_vidx, "DP_NCRT")
    counts = [sample_count(dict_vidx, key) for key in ("IL_AMNT", "XL_AMNT", "DP_AMNT")]
    ildx, ildy, xldx, xldy = survey_grid(survey, "get_parm_from_vidx")[4:]
    origin_x, origin_y = ln2xy((il_frst, xl_frst), survey=survey)

    dict_parm = {
        "PNDX": float(ildx * il_ncrt),
        "PNDY": float(ildy * il_ncrt),
        "TRDX": float(xldx * xl_ncrt),
        "TRDY": float(xldy * xl_ncrt),
        "TRACE_START": float(origin_x),
        "PANEL_START": float(origin_y),
        "SAMPLE_START": dp_frst,
        "SAMPLE_INC": dp_ncrt,
    }
    for key, (keyword, default) in _FORMAT_DEFAULTS.items():
        dict_parm[key] = kwargs.get(keyword, default)
    dict_parm.update({
        "PANEL_INC": il_ncrt,
        "TRACE_INC": xl_ncrt,
        "NUM_PANELS": counts[0],
        "NUM_TRACES": counts[1],
        "NUM_SAMPLES": counts[2],
    })
    return dict_parm


def _corner_record(origin, xl_end, il_end, dp_frst, dp_last):
    return {
        "AXIS_ORX": float(origin[0]), "AXIS_ORY": float(origin[1]), "AXIS_ORZ": dp_frst,
        "AXIS_XLX": float(xl_end[0]), "AXIS_XLY": float(xl_end[1]), "AXIS_XLZ": dp_frst,
        "AXIS_ILX": float(il_end[0]), "AXIS_ILY": float(il_end[1]), "AXIS_ILZ": dp_frst,
        "AXIS_DPZ": dp_last,
    }


def get_vxyz_from_parm(dict_parm):
    """Corner record of the cube that the format-parameter record describes:
    origin at the starts, axis ends (count - 1) offsets further."""
    origin = np.array([_number(dict_parm, "TRACE_START"), _number(dict_parm, "PANEL_START")],
                      dtype=np.float64)
    panel = np.array([_number(dict_parm, "PNDX"), _number(dict_parm, "PNDY")])
    trace = np.array([_number(dict_parm, "TRDX"), _number(dict_parm, "TRDY")])
    n_panels, n_traces, n_samples = (sample_count(dict_parm, key, "format-parameter record")
                                     for key in ("NUM_PANELS", "NUM_TRACES", "NUM_SAMPLES"))
    sample_start = _number(dict_parm, "SAMPLE_START")
    sample_last = sample_start + _number(dict_parm, "SAMPLE_INC") * (n_samples - 1)
    return _corner_record(origin,
                          origin + trace * (n_traces - 1),
                          origin + panel * (n_panels - 1),
                          sample_start, sample_last)


def get_vxyz_from_vidx(dict_vidx, survey):
    """Corner record of the cube that `dict_vidx` describes on the survey:
    the (IL_FRST, XL_FRST), (IL_FRST, XL_LAST) and (IL_LAST, XL_FRST)
    nodes, depths DP_FRST and DP_LAST."""
    il_frst, il_last = _number(dict_vidx, "IL_FRST"), _number(dict_vidx, "IL_LAST")
    xl_frst, xl_last = _number(dict_vidx, "XL_FRST"), _number(dict_vidx, "XL_LAST")
    dp_frst, dp_last = _number(dict_vidx, "DP_FRST"), _number(dict_vidx, "DP_LAST")
    xy = ln2xy([[il_frst, xl_frst], [il_frst, xl_last], [il_last, xl_frst]], survey=survey)
    return _corner_record(xy[0], xy[1], xy[2], dp_frst, dp_last)
