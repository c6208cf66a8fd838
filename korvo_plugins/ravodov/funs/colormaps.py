"""Colour gradients and the colour maps built from them.

A gradient record is the dictionary the host's colour-bar editor works with:
{"name": ..., "mode": "rgb", "ticks": [[position 0-1, [r, g, b, a] 0-255], ...]}.
Lists only, so that a store can keep it as JSON and give it back equal.
"""
import numpy as np

DEFAULT_GRADIENT = "grey"
LUT_SIZE = 256
_SAMPLES = 33  # stops taken from a library colour map given by name


def _grey():
    return [[0.0, [0, 0, 0, 255]], [1.0, [255, 255, 255, 255]]]


def _pyqtgraph_ticks(name):
    # pyqtgraph's presets are the names the host's gradient editor offers; it
    # pulls in Qt, so it is only asked for names not known otherwise.
    try:
        from pyqtgraph.graphicsItems.GradientEditorItem import Gradients
    except ImportError:
        return None
    preset = Gradients.get(name)
    if preset is None or preset.get("mode", "rgb") != "rgb":
        return None
    return [[float(pos), [int(c) for c in color]]
            for pos, color in preset["ticks"]]


def _vispy_ticks(name):
    from vispy.color import get_colormaps
    cmaps = get_colormaps()
    if name not in cmaps:
        return None
    from vispy.color import get_colormap
    pos = np.linspace(0.0, 1.0, _SAMPLES)
    rgba = np.asarray(get_colormap(name).map(pos[:, None])).reshape(-1, 4)
    rgba = np.rint(np.clip(rgba, 0.0, 1.0) * 255).astype(int)
    return [[float(p), c.tolist()] for p, c in zip(pos, rgba)]


def gradient_names():
    """The gradient names a property accepts, sorted: "grey", the host
    editor's presets (when pyqtgraph is there) and vispy's colour maps."""
    names = {"grey"}
    try:
        from pyqtgraph.graphicsItems.GradientEditorItem import Gradients
    except ImportError:
        Gradients = {}
    names.update(k for k, v in Gradients.items() if v.get("mode", "rgb") == "rgb")
    from vispy.color import get_colormaps
    names.update(get_colormaps())
    return sorted(names, key=str.lower)


def gradient_record(gradient=None):
    """Gradient record for a name, a record (returned as it is) or None
    (the default). An unknown name raises ValueError."""
    if gradient is None:
        gradient = DEFAULT_GRADIENT
    if isinstance(gradient, dict):
        gradient_stops(gradient)  # refuse a malformed record now, not at draw time
        return gradient
    if not isinstance(gradient, str):
        raise TypeError("A colour gradient is a name or a gradient record, "
                        "not {!r}".format(type(gradient).__name__))
    ticks = _grey() if gradient == "grey" else (
        _pyqtgraph_ticks(gradient) or _vispy_ticks(gradient))
    if ticks is None:
        raise ValueError("Unknown colour gradient: {!r}; known gradients: {}".format(
            gradient, ", ".join(gradient_names())))
    return {"name": gradient, "mode": "rgb", "ticks": ticks}


def gradient_stops(record):
    """(positions, colours): sorted positions in [0, 1] from 0 to 1 and
    their RGBA colours as floats in [0, 1]."""
    try:
        ticks = sorted(((float(pos), tuple(color)) for pos, color in record["ticks"]),
                       key=lambda tick: tick[0])
    except (KeyError, TypeError, ValueError) as exc:
        raise ValueError("Malformed colour gradient record: {!r}".format(record)) from exc
    if not ticks:
        raise ValueError("A colour gradient needs at least one tick.")
    pos = np.array([t[0] for t in ticks], dtype=np.float64)
    colors = []
    for _, color in ticks:
        if len(color) not in (3, 4):
            raise ValueError("A gradient colour has 3 or 4 values: {!r}".format(color))
        rgba = [float(c) for c in color] + ([255.0] if len(color) == 3 else [])
        colors.append(rgba)
    colors = np.clip(np.array(colors) / 255.0, 0.0, 1.0)
    if not np.all(np.isfinite(pos)):
        raise ValueError("Gradient positions must be finite numbers.")
    pos = np.clip(pos, 0.0, 1.0)
    # Stretch the ends to 0 and 1 as the editor shows them.
    if pos[0] > 0.0:
        pos = np.concatenate(([0.0], pos))
        colors = np.vstack((colors[:1], colors))
    if pos[-1] < 1.0:
        pos = np.concatenate((pos, [1.0]))
        colors = np.vstack((colors, colors[-1:]))
    return pos, colors


def _interp(t, pos, colors):
    """RGBA rows for positions t in [0, 1]."""
    out = np.empty(t.shape + (4,), dtype=np.float64)
    for k in range(4):
        out[..., k] = np.interp(t, pos, colors[:, k])
    return out


class ClipColormap:
    """Maps property values to RGBA: a value at the clip's low end takes the
    gradient's first colour, at the high end its last; values beyond the
    clip take the end colours, NaN is fully transparent."""

    def __init__(self, pos, colors, clip):
        self.pos = np.asarray(pos, dtype=np.float64)
        self.colors = np.asarray(colors, dtype=np.float64)
        self.clip = (float(clip[0]), float(clip[1]))

    def normalize(self, values):
        lo, hi = self.clip
        values = np.asarray(values, dtype=np.float64)
        if hi == lo:
            t = np.where(values < lo, 0.0, np.where(values > hi, 1.0, 0.5))
        else:
            t = (values - lo) / (hi - lo)
        return np.where(np.isnan(values), np.nan, np.clip(t, 0.0, 1.0))

    def map(self, values, mode="float"):
        """RGBA per value, shape values.shape + (4,): float32 in [0, 1] for
        mode "float", uint8 for mode "byte"."""
        if mode not in ("float", "byte"):
            raise ValueError("Unknown colour map mode: {!r}".format(mode))
        t = self.normalize(values)
        nan = np.isnan(t)
        rgba = _interp(np.where(nan, 0.0, t), self.pos, self.colors)
        rgba[nan] = 0.0
        if mode == "byte":
            return np.rint(rgba * 255).astype(np.uint8)
        return rgba.astype(np.float32)

    def __repr__(self):
        return "ClipColormap(clip={}, stops={})".format(self.clip, len(self.pos))


def make_lut(pos, colors, size=LUT_SIZE):
    """size x 4 uint8 lookup table over the gradient, for pyqtgraph's makeRGBA."""
    rgba = _interp(np.linspace(0.0, 1.0, size), pos, colors)
    return np.rint(rgba * 255).astype(np.uint8)


def make_vispy_colormap(pos, colors):
    """vispy colour map over the gradient; an image visual takes it as cmap
    and normalises by its own clim."""
    from vispy.color import Colormap
    return Colormap(colors, controls=pos)
