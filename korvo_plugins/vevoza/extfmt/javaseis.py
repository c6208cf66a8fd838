"""A small JavaSeis-like dataset of one cube property: a folder holding
"FileProperties.txt" ("KEY = value" lines: the property name, the shape and
the cube's volume-index, corner and format-parameter records, prefixed
"VIDX.", "VXYZ.", "PARM.") and "TraceFile" with the samples as raw
little-endian float32, trace after trace (inline after inline, crossline
after crossline within an inline, the depth samples of a trace together).

This is not the full JavaSeis format (no XML properties, no trace headers,
no frames or extents); it keeps what a cube needs to be read back exactly.
With secondary storage the trace file goes to the first secondary folder
and "FileProperties.txt" names its path.
"""
import os

import numpy as np

from .atomic import atomic_dir, atomic_files
from .cube_samples import property_to_write, read_samples, volume_shape, write_samples
from .keyval import read_record, write_record
from ..new import new as _new

PROPERTIES = "FileProperties.txt"
TRACE_FILE = "TraceFile"
SAMPLE_DTYPE = np.dtype("<f4")
_RECORDS = (("VIDX.", "dict_vidx"), ("VXYZ.", "dict_vxyz"), ("PARM.", "dict_parm"))


def _write_samples(path, array3d):
    with open(path, "wb") as out:
        write_samples(out, array3d, SAMPLE_DTYPE)


def write_javaseis(cube, fn, prop_name=None, secondaries=None):
    """Write the cube's property ``prop_name`` (default: the current one) as
    the dataset folder ``fn``, replacing an older one; ``secondaries`` is a
    list of folders for the trace data (the first one is used)."""
    prop_name, array3d, shape = property_to_write(cube, prop_name)
    record = {"FORMAT": "korvo-javaseis-lite 1", "NAME": cube.name,
              "PROPERTY": prop_name, "IL_AMNT": shape[0], "XL_AMNT": shape[1],
              "DP_AMNT": shape[2], "SAMPLE_FORMAT": "float32 little-endian"}
    for prefix, attr in _RECORDS:
        record.update((prefix + key, value) for key, value in getattr(cube, attr).items())
    secondary = None
    if secondaries:
        secondary = os.path.join(os.path.abspath(secondaries[0]),
                                 os.path.basename(os.path.normpath(fn)) + ".traces")
        record["TRACE_PATH"] = secondary
    with atomic_dir(fn) as folder:
        write_record(os.path.join(folder, PROPERTIES), record,
                     comment="JavaSeis-like cube dataset")
        if secondary is None:
            _write_samples(os.path.join(folder, TRACE_FILE), array3d)
        else:
            with atomic_files(secondary) as (temp,):
                _write_samples(temp, array3d)


def load_cube(fn, survey, object_name):
    """Read the dataset folder ``fn`` into a new cube named ``object_name``
    (default: the name it was written with) on ``survey``."""
    record = read_record(os.path.join(fn, PROPERTIES))
    records = {attr: {key[len(prefix):]: value for key, value in record.items()
                      if key.startswith(prefix)} for prefix, attr in _RECORDS}
    shape = volume_shape(record)
    path = record.get("TRACE_PATH") or os.path.join(fn, TRACE_FILE)
    array3d = read_samples(path, shape, SAMPLE_DTYPE, "the dataset")
    prop_name = str(record["PROPERTY"])
    return _new.assemble_cube(record["NAME"] if object_name is None else object_name,
                              survey, records["dict_vidx"], records["dict_vxyz"],
                              records["dict_parm"], {prop_name: array3d},
                              current_property=prop_name)
