"""Sections of a cube's 3D array (axes inline, crossline, depth), and the
rule of which sample a section number names, which the cube keeps too.

Layouts (rows x columns): "iline" depth samples x crosslines, "xline" depth
samples x inlines, "depth" crosslines x inlines, "aline" depth samples x
traces along the line grid. Sections are new C-contiguous arrays.

A section number names a sample of an axis of AMNT samples (the array's
length along it) when it lies within FRST to FRST + NCRT * (AMNT - 1), give
or take a billionth of the largest of FRST, that last number and NCRT, so
that rounding in the last number does not refuse the number itself. The
sample is round((number - FRST) / NCRT), ties to even. A one-sample axis
takes FRST alone, whatever its NCRT; on a longer one a zero NCRT names no
sample. The cube checks, stores and reports its section numbers by this
rule (nearest_sample and section_index), so a number it takes is one this
cut takes, and both name the same sample.
"""
import numpy as np

_AXES = {"iline": (0, "IL_", "Inline number"),
         "xline": (1, "XL_", "Crossline number"),
         "depth": (2, "DP_", "Depth")}


def nearest_sample(numbers, first, increment, count):
    """Index of the sample each of ``numbers`` names on an axis of ``count``
    samples at ``first`` + ``increment`` * index, -1 where it names none:
    an int for one number, an int64 array for an array of them."""
    numbers = np.asarray(numbers, dtype=np.float64)
    first, increment = float(first), float(increment)
    index = np.full(numbers.shape, -1, dtype=np.int64)
    if count >= 1 and (count == 1 or increment != 0):
        last = first + increment * float(count - 1)
        slack = 1e-9 * max(abs(first), abs(last), abs(increment))
        inside = (numbers >= min(first, last) - slack) & (numbers <= max(first, last) + slack)
        if count == 1:
            steps = np.zeros(numbers.shape)
        else:
            with np.errstate(over="ignore", invalid="ignore"):
                steps = np.rint((numbers - first) / increment)
        # no array holds 2**62 samples: beyond that an index names none
        inside &= (steps >= 0) & (steps <= float(count - 1)) & (steps < 2.0 ** 62)
        index = np.where(inside, steps, -1.0).astype(np.int64)
    return int(index) if index.ndim == 0 else index


def section_index(numbers, dict_vidx, prefix, count, what):
    """Index of the sample each of ``numbers`` names on the axis ``prefix``
    ("IL_", "XL_" or "DP_") of the volume index ``dict_vidx`` (its FRST and
    NCRT), ``count`` samples long, as nearest_sample gives it.

    Raises ValueError, naming the number as ``what``: "<what> must be a
    finite number: ..." for NaN or an infinity, "<prefix>NCRT of the cube
    is zero" on an axis of more than one sample, and "<what> <number> is
    outside the cube: <first> to <last>." for a number that names no sample
    (the first such of an array)."""
    first, increment = dict_vidx[prefix + "FRST"], dict_vidx[prefix + "NCRT"]
    values = np.asarray(numbers, dtype=np.float64)
    if not np.all(np.isfinite(values)):
        raise ValueError("{} must be a finite number: {!r}".format(what, numbers))
    if increment == 0 and count > 1:
        raise ValueError("{}NCRT of the cube is zero".format(prefix))
    index = nearest_sample(values, first, increment, count)
    outside = np.asarray(index) < 0
    if np.any(outside):
        number = numbers if values.ndim == 0 else values[outside][0]
        raise ValueError("{} {} is outside the cube: {} to {}.".format(
            what, number, first, first + increment * (count - 1)))
    return index


def cut_cube(array3d, dict_vidx, section_type, section_number, **kwargs):
    """One 2D section of ``array3d``; ``section_number`` is an inline number,
    a crossline number or a depth, or for "aline" the line grid: rows of
    (inline number, crossline number), one per trace along the line.
    Further keywords are accepted and not used."""
    array3d = np.asarray(array3d)
    if array3d.ndim != 3:
        raise ValueError("A cube array has 3 axes, not {}.".format(array3d.ndim))
    if section_type == "aline":
        grid = np.asarray(section_number, dtype=np.float64)
        if grid.ndim != 2 or grid.shape[1] < 2:
            raise ValueError("A line grid has rows of (inline, crossline), "
                             "not shape {}.".format(grid.shape))
        il = section_index(grid[:, 0], dict_vidx, "IL_", array3d.shape[0], "Inline number")
        xl = section_index(grid[:, 1], dict_vidx, "XL_", array3d.shape[1], "Crossline number")
        return np.ascontiguousarray(array3d[il, xl, :].T)
    if section_type not in _AXES:
        raise ValueError("Unknown section type: {!r}".format(section_type))
    axis, prefix, what = _AXES[section_type]
    index = section_index(section_number, dict_vidx, prefix, array3d.shape[axis], what)
    return _transposed_copy(array3d[(slice(None),) * axis + (index,)])


_ROWS_PER_BLOCK = 32  # a block's rows and columns stay in cache while it is turned


def _transposed_copy(plane):
    """A new C-ordered array holding ``plane.T``: each value copied once, a
    block of rows of ``plane`` (a view into the cube) at a time."""
    out = np.empty(plane.shape[::-1], plane.dtype)
    for first in range(0, plane.shape[0], _ROWS_PER_BLOCK):
        out[:, first:first + _ROWS_PER_BLOCK] = plane[first:first + _ROWS_PER_BLOCK].T
    return out
