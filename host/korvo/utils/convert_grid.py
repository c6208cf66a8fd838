"""Conversions between map X, Y and inline/crossline numbers of a survey.

The survey is an exact affine grid fixed by its geometry record:

    X, Y = P1 + (il - P1_ILNO) * IL_STEP + (xl - P1_XLNO) * XL_STEP

with IL_STEP = (P3 - P1) / (P3_ILNO - P1_ILNO) (P3 ends the first crossline)
and XL_STEP = (P2 - P1) / (P2_XLNO - P1_XLNO) (P2 ends the first inline).
Only the geometry record is read, so a survey works here before or after
its `initialize`.
"""
import math
from numbers import Real

import numpy as np

_GEOMETRY_KEYS = ("P1_CRSX", "P1_CRSY", "P1_ILNO", "P1_XLNO",
                  "P2_CRSX", "P2_CRSY", "P2_XLNO",
                  "P3_CRSX", "P3_CRSY", "P3_ILNO")


def _read_geometry(dict_sgmt):
    """The ten geometry numbers as floats; KeyError names a missing key."""
    try:
        items = {key: dict_sgmt[key] for key in _GEOMETRY_KEYS}
    except TypeError:
        raise TypeError("survey geometry record must be a mapping, got {}"
                        .format(type(dict_sgmt).__name__)) from None
    values = {}
    for key, value in items.items():
        if isinstance(value, bool) or not isinstance(value, Real):
            raise TypeError("survey geometry {} must be a number, got {!r}"
                            .format(key, value))
        value = float(value)
        if not math.isfinite(value):
            raise ValueError("survey geometry {} is not finite: {}".format(key, value))
        values[key] = value
    return values


def get_step(dict_sgmt):
    """(ILDX, ILDY, XLDX, XLDY): the X, Y change per inline number and per
    crossline number."""
    return _steps(_read_geometry(dict_sgmt))


def _steps(g):
    """The four steps of `get_step` from the numbers of `_read_geometry`."""
    il_span = g["P3_ILNO"] - g["P1_ILNO"]
    xl_span = g["P2_XLNO"] - g["P1_XLNO"]
    if il_span == 0:
        raise ValueError("survey geometry: P3_ILNO equals P1_ILNO, "
                         "the inline step is undefined")
    if xl_span == 0:
        raise ValueError("survey geometry: P2_XLNO equals P1_XLNO, "
                         "the crossline step is undefined")
    return ((g["P3_CRSX"] - g["P1_CRSX"]) / il_span,
            (g["P3_CRSY"] - g["P1_CRSY"]) / il_span,
            (g["P2_CRSX"] - g["P1_CRSX"]) / xl_span,
            (g["P2_CRSY"] - g["P1_CRSY"]) / xl_span)


def survey_grid(survey, caller="survey_grid"):
    """(X1, Y1, IL1, XL1, ILDX, ILDY, XLDX, XLDY): origin node and steps of
    the survey's affine grid, read from its geometry record."""
    if survey is None:
        raise TypeError("{} needs a survey (keyword survey=)".format(caller))
    try:
        dict_sgmt = survey.geometry
    except AttributeError:
        raise TypeError("{}: the survey has no geometry record".format(caller)) from None
    g = _read_geometry(dict_sgmt)
    return (g["P1_CRSX"], g["P1_CRSY"], g["P1_ILNO"], g["P1_XLNO"]) + _steps(g)


def _as_rows(values, max_cols, caller):
    """Float rows of `values` (at least two columns, at most `max_cols` when
    given) and whether a single pair/point was given."""
    try:
        a = np.asarray(values)
        if a.dtype.kind not in "iufO":
            raise TypeError("dtype {}".format(a.dtype))
        a = a.astype(np.float64)
    except (TypeError, ValueError) as exc:
        raise TypeError("{}: values must be numbers ({})".format(caller, exc)) from None
    single = a.ndim == 1
    rows = a.reshape(1, -1) if single else a
    if (rows.ndim != 2 or rows.shape[1] < 2
            or (max_cols is not None and rows.shape[1] > max_cols)):
        raise ValueError("{}: expected one pair or rows of {} columns, got shape {}"
                         .format(caller, "two" if max_cols == 2 else "two or more",
                                 a.shape))
    if not np.isfinite(rows[:, :2]).all():
        raise ValueError("{}: values must be finite".format(caller))
    return rows, single


def xy2ln(points, survey=None):
    """Inline and crossline numbers of map points.

    `points`: one (X, Y) pair or rows whose first two columns are X, Y
    (further columns such as Z are ignored). Returns the int64 numbers of
    the nearest grid node (a point halfway between nodes goes to the even
    number): one pair for one point (0 inline, 1 crossline), else n rows
    [inline, crossline] in the points' order.
    """
    x0, y0, il0, xl0, ildx, ildy, xldx, xldy = survey_grid(survey, "xy2ln")
    rows, single = _as_rows(points, None, "xy2ln")
    det = ildx * xldy - ildy * xldx
    if det == 0:
        raise ValueError("IL is parallel to XL.")
    dx = rows[:, 0] - x0
    dy = rows[:, 1] - y0
    il = il0 + (dx * xldy - dy * xldx) / det
    xl = xl0 + (dy * ildx - dx * ildy) / det
    out = np.rint(np.column_stack((il, xl)))
    if out.size and np.abs(out).max() >= 2.0 ** 62:
        raise ValueError("xy2ln: points lie too far from the survey for line numbers")
    out = out.astype(np.int64)
    return out[0] if single else out


def ln2xy(numbers, survey=None):
    """Map X, Y of inline/crossline numbers (whole or fractional).

    One (inline, crossline) pair gives one (X, Y) pair; n rows give n rows.
    """
    x0, y0, il0, xl0, ildx, ildy, xldx, xldy = survey_grid(survey, "ln2xy")
    rows, single = _as_rows(numbers, 2, "ln2xy")
    dil = rows[:, 0] - il0
    dxl = rows[:, 1] - xl0
    out = np.column_stack((x0 + dil * ildx + dxl * xldx,
                           y0 + dil * ildy + dxl * xldy))
    return out[0] if single else out
