"""Sections of a cube's 3D array (axes inline, crossline, depth).

Layouts (rows x columns): "iline" depth samples x crosslines, "xline" depth
samples x inlines, "depth" crosslines x inlines, "aline" depth samples x
traces along the line grid. A number picks the sample at
round((number - FRST) / NCRT), ties to even; a number outside the cube is
refused with ValueError. Sections are new C-contiguous arrays.

The cube checks and rounds its section numbers the same way; where this cut
differs from it (the range it takes, a zero NCRT), the cube's
src/bind/section_numbers.hpp names the difference.
"""
import numpy as np

_AXES = {"iline": (0, "IL_", "Inline number"),
         "xline": (1, "XL_", "Crossline number"),
         "depth": (2, "DP_", "Depth")}


def sample_index(numbers, dict_vidx, prefix, size, what):
    """Array indexes of line numbers or depths on one axis of ``size`` samples."""
    first, step = dict_vidx[prefix + "FRST"], dict_vidx[prefix + "NCRT"]
    numbers = np.asarray(numbers, dtype=np.float64)
    if not np.all(np.isfinite(numbers)):
        raise ValueError("{} must be a finite number: {!r}".format(what, numbers))
    if step == 0:
        index = np.where(numbers == first, 0, -1)
    else:
        index = np.rint((numbers - first) / step).astype(np.int64)
    bad = (index < 0) | (index >= size)
    if np.any(bad):
        last = first + step * (size - 1)
        raise ValueError("{} {} is outside the cube: {} to {}.".format(
            what, np.atleast_1d(numbers)[np.atleast_1d(bad)][0], first, last))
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
        il = sample_index(grid[:, 0], dict_vidx, "IL_", array3d.shape[0], "Inline number")
        xl = sample_index(grid[:, 1], dict_vidx, "XL_", array3d.shape[1], "Crossline number")
        return np.ascontiguousarray(array3d[il, xl, :].T)
    if section_type not in _AXES:
        raise ValueError("Unknown section type: {!r}".format(section_type))
    axis, prefix, what = _AXES[section_type]
    index = int(sample_index(section_number, dict_vidx, prefix, array3d.shape[axis], what))
    return _transposed_copy(array3d[(slice(None),) * axis + (index,)])


_ROWS_PER_BLOCK = 32  # a block's rows and columns stay in cache while it is turned


def _transposed_copy(plane):
    """A new C-ordered array holding ``plane.T``: each value copied once, a
    block of rows of ``plane`` (a view into the cube) at a time."""
    out = np.empty(plane.shape[::-1], plane.dtype)
    for first in range(0, plane.shape[0], _ROWS_PER_BLOCK):
        out[:, first:first + _ROWS_PER_BLOCK] = plane[first:first + _ROWS_PER_BLOCK].T
    return out
