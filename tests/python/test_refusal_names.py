"""A refused argument is named as the signature names it: every public
method and module function is called once per parameter with that argument
replaced by a value of the wrong kind (an object()) or NaN, the others
valid, and a TypeError or ValueError raised names the parameter. Left out:
refusals in words the system fixes (FIXED), refusals raised by the code the
modules hand a value to (OUTSIDE), and functions that compute as Python
code does (AS_PYTHON)."""
import inspect
import re

import numpy as np
import pytest

import cube_fixtures
import gsurface_support
import hostile_cases as hc
from korvo_plugins.vevoza.boxframe import Cage
from korvo_plugins.vevoza.slabsheet import SlabSheet
from korvo_plugins.zedirid.label import TextScale
from test_call_refusals import FUNCTIONS

HOSTILE = {"an object": object(), "NaN": float("nan")}

# The object each class's methods are called on.
MAKERS = {
    "Survey": hc.survey, "Cube": hc.cube, "SlabPicture": hc.SECTION, "SlabSheet": lambda: SlabSheet(hc.cube(), "iline"),
    "CageVisual": Cage, "Markers": hc.markers, "Bartender": lambda: hc.Scene().bt, "Gsurface": hc.surface,
    "Point": hc.points, "Label": hc.labels, "TextScale": TextScale,
}

# Valid values of the parameters, by name (`tmp` a folder of the test's own),
# made when a call takes them; a class's own entries first. A parameter not
# named here takes its default.
def valid_values(tmp):
    path = str(tmp / "out")
    common = {
        "name": "n", "new_name": "copy", "save": True, "file": str(tmp / "store.db"), "parent": "viewer",
        "cube": hc.cube, "section_type": "iline", "from_number": 110, "to_number": 112, "section_number": 110,
        "fn": path, "file_name": path, "dict_sgmt": cube_fixtures.survey_geometry, "survey": hc.survey,
        "i": 0, "NXL": 5, "NDP": 9, "DP": hc.DP, "depth_arrays": hc.GRIDS, "prop_arrays": hc.GRIDS,
        "depth_array": hc.GRIDS[1], "x": 0.5, "y": 0.5, "poly": hc.SQUARE.tolist(), "polygon": hc.SQUARE,
        "dim": 3, "ax": 1, "ay": 1, "az": 1, "mx": 1, "my": 1, "mz": 1, "selection": lambda: np.ones(4, bool),
        "factor": (1.0, 1.0, 1.0, 1.0), "treebase": lambda: hc.Scene().tree,
    }
    own = {
        "Cube": {"prop_name": "vel", "property_name": "vel", "dict_vidx": cube_fixtures.make_vidx,
                 "dict_vidx_new": cube_fixtures.make_vidx, "dict_vxyz": lambda: hc.cube().dict_vxyz,
                 "image_index": (0, 0), "array2d": np.zeros((3, 5)),
                 "section": {"name": "a", "data": np.zeros((3, 5)),
                             "info": {"imageScale": (1, 1), "imageOrigin": (0, 0)}}},
        "Point": {"prop_name": "depth", "property_name": "depth", "vertexes": hc.XYZ.copy, "array1d": np.zeros(4),
                  "prop_names": ["a"], "prop_array": np.zeros((4, 1)), "index": 0, "px_name": "depth",
                  "py_name": "depth", "props": ["depth"], "formats": ["%f"], "delim": " ", "headers": False,
                  "atom_style": lambda: hc.points().atom_style},
        "Gsurface": {"gridz": np.zeros((4, 5)), "dict_sidx": gsurface_support.sidx, "x": 0, "y": 0, "z": 0},
        "Bartender": {"dict_vidx": bartender_vidx, "cube_name": "cube",
                      "prop_name": "amp", "prop_names": "amp", "prop_method": "depth", "new_name": "n",
                      "object_name": "cube", "gsurf_names": "top,deep", "gsurf_name": "top", "nthread": 1,
                      "show": True, "secType": "xline", "secno": 330, "clipmin": 0.0, "clipmax": 1.0,
                      "alpha": 0.5, "line_name": "l", "section_name": "s", "fn": path},
    }
    own["Label"] = dict(own["Point"])
    return common, own


def bartender_vidx():
    """The volume index of the controller's cube."""
    return dict(hc.Scene().cube.dict_vidx)


# Refusals in words the system fixes, which name no parameter.
FIXED = {
    ("Gsurface.set_dict_sidx", "domain"): "Unknown value",
    ("Bartender.prop_from_gsurf_worker", "nthread"): "Invalid number of threads.",
    ("Bartender.mask_by_gsurf_worker", "nthread"): "Invalid number of threads.",
    ("Point.init_property", "prop_array"): "The number of properties is not equal to the number of data columns",
    ("Label.init_property", "prop_array"): "The number of properties is not equal to the number of data columns",
    ("Point.write_ascii", "formats"): "Number of formats does not match number of properties",
    ("Label.write_ascii", "formats"): "Number of formats does not match number of properties",
}

# Refusals raised by code outside the modules, found by the file of the
# innermost frame of the traceback, each with why it keeps its own words.
OUTSIDE = {
    "/korvo_plugins/": "a companion stand-in the modules hand the value to (file names, exchange-file "
                       "writers and readers, the section cutter, the project store): its own words",
    "/host/korvo/": "the host's own conversions and data tree, called with the value as given",
    "/vispy/": "the graphics library, handed the value as given",
    "/numpy/": "numpy, handed the value as given",
    "<__array_function__ internals>": "numpy, handed the value as given",
}

# Module functions that compute as the host's Python function of the same
# name does: their refusals are the interpreter's own.
AS_PYTHON = {"korvo_plugins.ravodov.point.ray_tracing_method"}


def raised_outside(error):
    """The OUTSIDE entry of the file `error` was raised in, None when the
    modules (or this test's call of them) raised it."""
    trace = error.__traceback__
    while trace.tb_next is not None:
        trace = trace.tb_next
    path = trace.tb_frame.f_code.co_filename
    if path == __file__ or path.endswith(".so"):
        return None
    found = [part for part in OUTSIDE if part in path]
    assert found, f"raised in {path}, which OUTSIDE does not list"
    return found[0]


def cases():
    for qualified, function in FUNCTIONS.items():
        owner = qualified.split(".")[0]
        if qualified.count(".") == 2 and owner in MAKERS:
            continue  # a property's accessor: its value is named by the property
        for parameter in inspect.signature(function).parameters.values():
            if parameter.name == "self" or parameter.kind in (parameter.VAR_POSITIONAL, parameter.VAR_KEYWORD):
                continue
            for label, value in HOSTILE.items():
                yield pytest.param(qualified, function, parameter.name, value,
                                   id=f"{qualified}-{parameter.name}-{label}")


def bound_call(qualified, function, name, value, tmp):
    """The call of `function` with `value` for parameter `name`, the others valid."""
    owner = qualified.split(".")[0]
    common, own = valid_values(tmp)
    values = dict(common, **own.get(owner, {}))
    kwargs = {}
    for parameter in inspect.signature(function).parameters.values():
        if parameter.name == "self" or parameter.kind in (parameter.VAR_POSITIONAL, parameter.VAR_KEYWORD):
            continue
        if parameter.name == name:
            kwargs[name] = value
        elif parameter.name in values:
            made = values[parameter.name]
            kwargs[parameter.name] = made() if callable(made) else made
        elif parameter.default is parameter.empty:
            kwargs[parameter.name] = None
    if owner in MAKERS and "self" in inspect.signature(function).parameters:
        target = MAKERS[owner]()
        method = getattr(target, function.__name__)
        if qualified.endswith(".__init__"):
            return lambda: type(target)(**kwargs)
        return lambda: method(**kwargs)
    return lambda: function(**kwargs)


@pytest.mark.parametrize("qualified, function, name, value", cases())
def test_a_refused_argument_is_named(qualified, function, name, value, tmp_path):
    call = bound_call(qualified, function, name, value, tmp_path)
    try:
        call()
    except (TypeError, ValueError) as refused:
        if (qualified, name) in FIXED and str(refused).startswith(FIXED[qualified, name]):
            return
        if qualified in AS_PYTHON or raised_outside(refused):
            return
        assert re.search(r"(?<!\w){}(?!\w)".format(re.escape(name)), str(refused)), str(refused)
    except Exception:  # noqa: BLE001 - another kind of refusal: not this test's concern
        pass
