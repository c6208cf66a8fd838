"""A small JavaSeis-like dataset of one cube property, and its writer
(`javaseis` makes a cube of one): a folder holding
"FileProperties.txt" ("KEY = value" lines: the property name, the shape and
the cube's volume-index, corner and format-parameter records, prefixed
"VIDX.", "VXYZ.", "PARM.") and "TraceFile" with the samples as raw
little-endian values of the property's own element type ("SAMPLE_FORMAT",
such as "int16 little-endian"; float32 when it is missing, as in datasets
of earlier builds), trace after trace (inline after inline, crossline
after crossline within an inline, the depth samples of a trace together).

This is not the full JavaSeis format (no XML properties, no trace headers,
no frames or extents); it keeps what a cube needs to be read back exactly.
With secondary storage the trace file goes to the first secondary folder
and "FileProperties.txt" names its path. The properties file also holds
the digest of the trace file's bytes ("TRACE_XXH3"): a reader that meets
the dataset being replaced gets the one export whole or an error, never
the records of one with the samples of another. Datasets of earlier
builds, which have none, load unchecked.

A write replaces only a dataset that this writer made (its properties file
and nothing foreign inside), and in secondary storage only the trace file
that the dataset being replaced names; anything else there is refused
before anything is written.
"""
import contextlib
import errno
import os

from korvo_plugins.files import (FILE, atomic_dir, atomic_files, check_folder, check_kind, entry_kinds,
                                 folder_target, is_folder, look, one_look_at_locks, path_name,
                                 restored_on_failure, steady_look)
from .cube_samples import format_name, sample_dtype, write_samples
from .cube_version import RECORDS, cube_version, current_property_name
from .keyval import format_record, read_record, write_record

PROPERTIES = "FileProperties.txt"
TRACE_FILE = "TraceFile"
FORMAT = "korvo-javaseis-lite 1"
DIGEST = "TRACE_XXH3"  # the digest of the trace file's bytes

RECORD_PREFIXES = (("VIDX.", "dict_vidx"), ("VXYZ.", "dict_vxyz"), ("PARM.", "dict_parm"))


def _own_record(folder):
    """The properties record of a dataset folder this writer made (only its
    properties file and trace file inside, both regular files), else None."""
    try:
        kinds = entry_kinds(folder)
        if PROPERTIES not in kinds or not set(kinds) <= {PROPERTIES, TRACE_FILE}:
            return None
        if any(found != FILE for found in kinds.values()):
            return None
        record = read_record(os.path.join(folder, PROPERTIES))
    except (OSError, ValueError, UnicodeDecodeError):
        return None
    return record if record.get("FORMAT") == FORMAT else None


def _own_files(folder):
    return None if _own_record(folder) is None else [PROPERTIES, TRACE_FILE]


def _secondary_trace_path(secondaries, target):
    """The trace file in the first secondary folder, refused (before anything
    is written) when that folder is missing, or anything but a regular file
    is there (a link included), or a file that the dataset being replaced
    at ``target`` does not name as its own trace file."""
    folder = os.path.realpath(path_name(secondaries[0]))
    path = os.path.join(folder, os.path.basename(target) + ".traces")
    check_folder(path, secondaries[0])
    st = look(path, follow=False)
    if st is None:
        return path
    check_kind(st, FILE, "Refusing to replace", path)
    old = steady_look(target, _own_record) if is_folder(target) else None
    if old is None or old.get("TRACE_PATH") != path:
        raise FileExistsError(errno.EEXIST, "Refusing to replace a file that is not the trace file "
                              "of the dataset being replaced", path)
    return path


@one_look_at_locks
def write_javaseis(cube, fn, prop_name=None, secondaries=None):
    """Write the cube's property ``prop_name`` (default: the current one) as
    the dataset folder ``fn``, replacing an older dataset written here (any
    other folder or file there is refused); ``secondaries`` is a list of
    folders for the trace data (the first one is used). Everything is
    written from one version of the cube, taken first."""
    fn = path_name(fn)
    prop_name = current_property_name(cube, prop_name)
    version = cube_version(cube, [prop_name], records=RECORDS)
    array3d, shape = version.array(prop_name), version.shape
    dtype = sample_dtype(prop_name, array3d, "<", "JavaSeis dataset")
    record = {"FORMAT": FORMAT, "NAME": version.name,
              "PROPERTY": prop_name, "IL_AMNT": shape[0], "XL_AMNT": shape[1],
              "DP_AMNT": shape[2], "SAMPLE_FORMAT": format_name(dtype)}
    for prefix, attr in RECORD_PREFIXES:
        record.update((prefix + key, value) for key, value in version.records[attr].items())
    target, _ = folder_target(fn, _own_files)  # refusals before anything is written
    secondary = None
    if secondaries:
        secondary = _secondary_trace_path(secondaries, target)
        record["TRACE_PATH"] = secondary
    format_record(dict(record, **{DIGEST: ""}))  # a record that cannot be written is refused now
    with contextlib.ExitStack() as stack:
        if secondary is not None:
            # the trace file is replaced before the folder: should the
            # folder's swap fail, the old dataset gets its own traces back
            stack.enter_context(restored_on_failure(secondary))
        with atomic_dir(fn, _own_files) as folder:
            if secondary is None:
                record[DIGEST] = write_samples(os.path.join(folder, TRACE_FILE), array3d, dtype)
            else:
                with atomic_files(secondary) as (temp,):
                    record[DIGEST] = write_samples(temp, array3d, dtype)
            write_record(os.path.join(folder, PROPERTIES), record,
                         comment="JavaSeis-like cube dataset")

