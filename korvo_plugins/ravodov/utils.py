"""Defaults and helpers of the point package."""
import copy
import importlib.util

import numpy as np

# Default marker style; every point set takes its own deep copy.
ATOM_STYLE = {
    "symbol": "disc",
    "size": 6,
    "coloring": 1,                    # 1: one colour; otherwise by current property
    "edge_width": 0,
    "face_color": [255, 255, 0, 255],  # RGBA 0-255; its alpha is not used
    "opacity": 255,                   # alpha of the one colour, 0-255
    "colorRGB": [255, 255, 0],
}

# Polygon test back-ends available; the point module probes again at load.
point_in_polygon_use_mpltpath = importlib.util.find_spec("matplotlib") is not None
point_in_polygon_use_shapely = importlib.util.find_spec("shapely") is not None


def _expected_shape(dob):
    """Shape a property array of the object must have, or None if unknown."""
    key = dob.prop_array_key
    vidx = getattr(dob, "dict_vidx", None)
    if key == "array3d" and vidx is not None:
        return tuple(int(vidx[k]) for k in ("IL_AMNT", "XL_AMNT", "DP_AMNT"))
    for record in dob.prop.values():
        if record.get(key) is not None:
            return np.shape(record[key])
    return None


def copy_property(treebase, object_name, prop_name, target_name=None, new_name=None):
    """Copy the property ``prop_name`` of the data object ``object_name`` to
    ``target_name`` (default: the same object) as ``new_name`` (default: the
    same name), with its clip and gradient, and show it in the data tree.

    The values are copied, so the two properties are independent. Refused with
    ValueError: a copy onto itself, or values whose shape does not fit the
    target's other properties (or a cube's grid). Nothing changes then.
    """
    source = treebase.object_data[object_name]
    target = source if target_name in (None, "") else treebase.object_data[target_name]
    new_name = prop_name if new_name in (None, "") else new_name
    record = source.prop[prop_name]
    if target is source and new_name == prop_name:
        raise ValueError("Property {!r} cannot be copied onto itself.".format(prop_name))
    array = np.array(record[source.prop_array_key], copy=True)
    expected = _expected_shape(target)
    if expected is not None and array.shape != tuple(expected):
        raise ValueError("Property {!r} has shape {}, object {!r} needs {}.".format(
            prop_name, array.shape, getattr(target, "name", target_name), tuple(expected)))
    target.add_property(new_name, array=array, clip=record.get("colorClip"),
                        gradient=copy.deepcopy(record.get("colorGradient")))
    treebase.add_object_property(target, new_name)
