"""Property records of the data objects, the data object always first.

A record lives in ``dob.prop[name]``; its values stand under the object's
``prop_array_key`` ("array3d" cube, "array1d" point and label set, "array2d"
gridded surface), beside:

- "colorClip": [min, max] as two floats (default: range of the finite values);
- "colorGradient": a gradient record (see ``colormaps``; a name is turned into one);
- "colormap": maps values to RGBA, ``map(values, mode='float')``, by the clip;
- "colormap_vs": vispy colour map for image visuals (they clip by ``clim``);
- "colorLut": 256 x 4 uint8 lookup table for pyqtgraph's ``makeRGBA``;
- "arrayLMT", "arrayLST": change stamps of the values, set by ``add_property``
  with its ``save`` flag (LST before LMT: must be written with the next save).

Every operation checks its input before it changes the record, so a refused
call leaves the record as it was. An unknown property name is a KeyError.
"""
import datetime
import warnings

import numpy as np

from korvo_plugins.object_names import plain_name

from .colormaps import (ClipColormap, gradient_record, gradient_stops,
                        make_lut, make_vispy_colormap)

DEFAULT_CLIP = (0.0, 1.0)  # for values with no finite number in them


class _Choose:
    """Default of ``set_current_property``: no name given, choose one."""

    def __repr__(self):
        return "CHOOSE"


CHOOSE = _Choose()


def _array_key(dob):
    return dob.prop_array_key  # the instance or its class


def clip_of(array):
    """[min, max] of the finite values of an array, as floats."""
    values = np.asarray(array)
    if values.size == 0 or values.dtype.kind not in "biuf":
        return list(DEFAULT_CLIP)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # all-NaN input
        lo, hi = np.nanmin(values), np.nanmax(values)
    if not (np.isfinite(lo) and np.isfinite(hi)):
        finite = values[np.isfinite(values)]
        if finite.size == 0:
            return list(DEFAULT_CLIP)
        lo, hi = finite.min(), finite.max()
    return [float(lo), float(hi)]


def _checked_clip(clip):
    try:
        lo, hi = (float(v) for v in clip)
    except (TypeError, ValueError) as exc:
        raise ValueError("A clip is two numbers [min, max], not {!r}".format(clip)) from exc
    if not (np.isfinite(lo) and np.isfinite(hi)):
        raise ValueError("A clip needs finite numbers, not {!r}".format(clip))
    return [lo, hi]


def _stamp(record, save):
    from korvo.utils.envars import LMT_LST_DELTA
    now = datetime.datetime.now()
    record["arrayLMT"] = now
    record["arrayLST"] = now - LMT_LST_DELTA if save else now + LMT_LST_DELTA


def _build_colormaps(record):
    pos, colors = gradient_stops(gradient_record(record["colorGradient"]))
    maps = {"colormap": ClipColormap(pos, colors, record["colorClip"]),
            "colormap_vs": make_vispy_colormap(pos, colors),
            "colorLut": make_lut(pos, colors)}
    record.update(maps)


def add_property(dob, prop_name, array=None, clip=None, gradient=None, save=True):
    """Make (or replace) the record ``dob.prop[prop_name]`` with its colour maps.

    ``array`` is kept as given (no copy; a non-array is turned into one).
    Without an array an existing record is rebuilt on its own values.
    Re-adding a property without a gradient keeps the gradient it had.
    """
    prop_name = plain_name(prop_name, "prop_name (a property name)")
    key = _array_key(dob)
    old = dob.prop.get(prop_name)
    if array is None:
        if old is None or old.get(key) is None:
            raise ValueError("Property {!r} has no values: give them as array=."
                             .format(prop_name))
        array = old[key]
        clip = old.get("colorClip") if clip is None else clip
    elif not isinstance(array, np.ndarray):
        array = np.asarray(array)
    if gradient is None and old is not None:
        gradient = old.get("colorGradient")
    record = {key: array,
              "colorClip": clip_of(array) if clip is None else _checked_clip(clip),
              "colorGradient": gradient_record(gradient)}
    _stamp(record, save)
    _build_colormaps(record)
    dob.prop[prop_name] = record


def set_clip(dob, prop_name, clip=None):
    """Set the clip (None: from the values) and follow with the colour maps."""
    record = dob.prop[prop_name]
    record["colorClip"] = (clip_of(record[_array_key(dob)]) if clip is None
                           else _checked_clip(clip))
    if "colormap" in record:
        _build_colormaps(record)


def set_gradient(dob, prop_name, gradient=None):
    """Set the gradient (a record, a name, None: the default) and follow
    with the colour maps."""
    record = dob.prop[prop_name]
    record["colorGradient"] = gradient_record(gradient)
    if "colormap" in record:
        _build_colormaps(record)


def make_colormap(dob, prop_name):
    """Build "colormap", "colormap_vs" and "colorLut" from the record's clip
    and gradient (defaults filled in where a record lacks them)."""
    record = dob.prop[prop_name]
    if record.get("colorClip") is None:
        record["colorClip"] = clip_of(record[_array_key(dob)])
    if record.get("colorGradient") is None:
        record["colorGradient"] = gradient_record()
    _build_colormaps(record)


def set_current_property(dob, prop_name=CHOOSE):
    """Set ``current_property`` to the name given (None included; the name
    need not be a property yet). Without a name choose the first property
    other than the current one, or None when there is none: so a property
    about to be removed is never chosen."""
    if prop_name is CHOOSE:
        current = getattr(dob, "current_property", None)
        prop_name = next((name for name in dob.prop if name != current), None)
    dob.current_property = prop_name
