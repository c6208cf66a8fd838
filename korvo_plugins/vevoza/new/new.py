"""New cubes from a volume index, and the one way readers assemble a cube."""
import numpy as np

from korvo.utils.convert_parms import sample_count
from ..cube import Cube

# How new_cube_from_vidx fills the property of a new cube.
PROP_METHODS = ("zeros", "random", "depth", "inline", "crossline")


def _cube_class():
    """The class of the cubes made here."""
    return Cube


def _counts(dict_vidx):
    return tuple(sample_count(dict_vidx, key) for key in ("IL_AMNT", "XL_AMNT", "DP_AMNT"))


def make_prop_array(dict_vidx, prop_method="zeros"):
    """float32 array (inline, crossline, depth) filled by ``prop_method``:
    "zeros", "random" (uniform in [0, 1)), or the sample's "depth",
    "inline" or "crossline" number."""
    shape = _counts(dict_vidx)
    method = "zeros" if prop_method in (None, "") else str(prop_method).lower()
    if method == "zeros":
        return np.zeros(shape, dtype=np.float32)
    if method == "random":
        return np.random.default_rng().random(shape, dtype=np.float32)
    axis = {"inline": 0, "crossline": 1, "depth": 2}.get(method)
    if axis is None:
        raise ValueError("Unknown property method {!r}; use one of {}".format(
            prop_method, ", ".join(PROP_METHODS)))
    prefix = ("IL_", "XL_", "DP_")[axis]
    values = dict_vidx[prefix + "FRST"] + dict_vidx[prefix + "NCRT"] * np.arange(shape[axis])
    view = [1, 1, 1]
    view[axis] = shape[axis]
    return np.broadcast_to(values.astype(np.float32).reshape(view), shape).copy()


def finish_cube(cube, current_property=None):
    """Range, middle sections, colour maps and current property of a cube
    whose records and properties are set (as the subcube is finished)."""
    cube.init_xyz_range()
    cube.set_section_number()
    cube.init_colormap()
    if current_property is None:
        cube.set_current_property()
    else:
        cube.set_current_property(prop_name=current_property)


def new_cube_from_vidx(dict_vidx, survey, cube_name, prop_name, prop_method):
    """A new cube on ``survey`` with the volume index ``dict_vidx`` (kept as
    given) and one property ``prop_name`` filled by ``prop_method`` (see
    ``make_prop_array``); the property is current."""
    array3d = make_prop_array(dict_vidx, prop_method)
    cube = _cube_class()(cube_name)
    cube.make_from_vidx(dict_vidx, survey)
    cube.add_property(prop_name, array=array3d)
    finish_cube(cube, prop_name)
    return cube


def assemble_cube(name, survey, dict_vidx, dict_vxyz, dict_parm, arrays,
                  current_property=None):
    """A cube from records read back from a file, set as they are, and
    property arrays by name (in order)."""
    cube = _cube_class()(name)
    cube.dict_parm = dict_parm
    cube.dict_vidx = dict_vidx
    cube.dict_vxyz = dict_vxyz
    cube.survey = survey
    for prop_name, array3d in arrays.items():
        cube.add_property(prop_name, array=array3d)
    finish_cube(cube, current_property if current_property in arrays else None)
    return cube
