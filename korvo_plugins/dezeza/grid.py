"""Lines laid on a cube's inline/crossline grid."""
import numpy as np


def grid_line(lnos, dict_vidx):
    """The path of a line through a cube's grid: rows of (inline number,
    crossline number), one per trace, in the line's order.

    ``lnos`` holds the line's vertexes as rows of inline and crossline
    numbers (further columns are ignored). Each segment is sampled at least
    once per grid step along its longer axis and every sample goes to the
    nearest grid node (halves to even); a node repeated in a row is kept
    once and nodes outside the cube are left out. ValueError when the line
    has no vertex, the volume index a zero increment, or no node of the
    path lies in the cube.
    """
    rows = np.asarray(lnos, dtype=np.float64)
    if rows.ndim != 2 or rows.shape[1] < 2 or len(rows) == 0:
        raise ValueError("A line needs rows of (inline, crossline) numbers, not shape {}."
                         .format(rows.shape))
    if not np.all(np.isfinite(rows[:, :2])):
        raise ValueError("Line numbers must be finite.")
    first = np.array([dict_vidx["IL_FRST"], dict_vidx["XL_FRST"]], dtype=np.float64)
    step = np.array([dict_vidx["IL_NCRT"], dict_vidx["XL_NCRT"]], dtype=np.float64)
    count = np.array([dict_vidx["IL_AMNT"], dict_vidx["XL_AMNT"]], dtype=np.float64)
    if np.any(step == 0):
        raise ValueError("The volume index has a zero line increment.")
    index = (rows[:, :2] - first) / step
    path = [index[:1]]
    for a, b in zip(index[:-1], index[1:]):
        n = max(1, int(np.ceil(np.abs(b - a).max())))
        t = np.arange(1, n + 1, dtype=np.float64)[:, None] / n
        path.append(a + (b - a) * t)
    nodes = np.rint(np.concatenate(path))
    keep = np.ones(len(nodes), dtype=bool)
    keep[1:] = np.any(nodes[1:] != nodes[:-1], axis=1)
    nodes = nodes[keep]
    nodes = nodes[np.all((nodes >= 0) & (nodes <= count - 1), axis=1)]
    if len(nodes) == 0:
        raise ValueError("The line does not cross the cube.")
    return first + nodes * step
