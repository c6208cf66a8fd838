"""Ostrel cube files: the format-parameter record as "KEY = value" text
(".parms") and the samples as raw little-endian values (".seis"), no
header, in the array's C order: inline after inline, crossline after
crossline within an inline, and all depth samples of one trace together.

The samples keep the array's element type, which the parameter file beside
them (the same name with ".parms") names in its entry "SEIS_SAMPLE_FORMAT"
("int16 little-endian"); the sample writers add it there (and make that
file for samples other than float32 when it is missing), with the digest
of the samples in "SEIS_SAMPLE_XXH3", which the sample reader checks, so
that it never joins the type of one export to the samples of another that
replaced the files meanwhile; the record read back leaves both out, and
the record writer keeps those of the file it replaces. An export writes
the two files in one step (`write_ostrel`): a reader meets the old pair
or the new one, or a digest that refuses the mix.
Sample files without a recorded format (earlier builds, or float32 samples
written alone) hold float32."""
import os

import numpy as np

from korvo_plugins.files import atomic_files, exists, one_look_at_locks, path_name
from .cube_samples import SAMPLE_FORMATS, format_name, read_samples, sample_dtype, write_samples
from .keyval import read_record, record_text, write_record, write_text

_FORMAT_KEY = "SEIS_SAMPLE_FORMAT"
_DIGEST_KEY = "SEIS_SAMPLE_XXH3"
_EARLIER = np.dtype("<f4")  # the samples of files without a recorded format
_COMMENT = "Ostrel cube parameters"


def _parms_beside(seisfn):
    return os.path.splitext(path_name(seisfn))[0] + ".parms"


def _sample_entries(parmsfn):
    """The format and digest entries of the parameter file ``parmsfn``;
    empty when there is no file to read or it holds no record."""
    try:
        record = read_record(parmsfn)
    except (OSError, TypeError, ValueError):
        return {}  # refused or replaced as it would be without entries to keep
    return {key: record[key] for key in (_FORMAT_KEY, _DIGEST_KEY) if key in record}


@one_look_at_locks
def write_parm(parmsfn, dict_parm):
    """Write the format-parameter record to ``parmsfn``. The format and
    digest entries of the file it replaces stay: they describe the samples
    beside it, which this leaves as they are (the record read back has
    neither, so an edited record written again would otherwise turn them
    into float32 samples of no digest)."""
    kept = _sample_entries(parmsfn)
    write_record(parmsfn, dict(dict_parm, **kept) if kept else dict_parm, comment=_COMMENT)


def _sample_type(array3d, prop_name):
    """``array3d`` as an array and the type its samples are written with;
    refusals name the property ``prop_name`` (None: samples of none)."""
    array3d = np.asarray(array3d)
    if array3d.ndim == 0:
        raise ValueError("Samples must be an array, not a single value.")
    return array3d, sample_dtype(prop_name, array3d, "<", "Ostrel sample file")


def _write_pair(seisfn, array3d, dtype, parmsfn, record):
    """The samples to ``seisfn`` and ``record`` with their format and
    digest to ``parmsfn``, the two files replaced together."""
    with atomic_files(seisfn, parmsfn) as (temp, parms_temp):
        digest = write_samples(temp, array3d, dtype)
        written = {_FORMAT_KEY: format_name(dtype), _DIGEST_KEY: digest}
        write_text(parms_temp, record_text(dict(record, **written), _COMMENT))


@one_look_at_locks
def write_seis(seisfn, array3d, prop_name=None):
    """Write the samples of ``array3d`` (of the property ``prop_name``, which
    refusals name) to ``seisfn`` in their own element type, one inline at a
    time so that no whole converted copy is held, and name that type in the
    parameter file beside it (made when missing, unless the samples are
    float32); the two files are replaced together."""
    array3d, dtype = _sample_type(array3d, prop_name)
    parmsfn = _parms_beside(seisfn)
    record = read_record(parmsfn) if exists(parmsfn) else None
    if record is None and dtype == _EARLIER:
        with atomic_files(seisfn) as (temp,):
            write_samples(temp, array3d, dtype)
        return
    _write_pair(seisfn, array3d, dtype, parmsfn, record or {})


@one_look_at_locks
def write_ostrel(seisfn, array3d, dict_parm, prop_name=None):
    """Write one export: the samples of ``array3d`` (of the property
    ``prop_name``, which refusals name) to ``seisfn`` (as `write_seis` does)
    and the format-parameter record ``dict_parm`` to the parameter file
    beside it, naming their type; the two files are replaced together, or
    neither is when anything fails."""
    array3d, dtype = _sample_type(array3d, prop_name)
    _write_pair(seisfn, array3d, dtype, _parms_beside(seisfn), dict_parm)


@one_look_at_locks
def read_parm(parmsfn):
    """The format-parameter record of a ".parms" file."""
    record = read_record(parmsfn)
    record.pop(_FORMAT_KEY, None)
    record.pop(_DIGEST_KEY, None)
    return record


@one_look_at_locks
def read_seis(seisfn, shape):
    """The samples of a ".seis" file as an array of ``shape``, of the
    element type its parameter file names (float32 without one)."""
    shape = tuple(int(n) for n in shape)
    parmsfn = _parms_beside(seisfn)
    record = read_record(parmsfn) if exists(parmsfn) else {}
    name = record.get(_FORMAT_KEY)
    if name is not None and name not in SAMPLE_FORMATS:
        raise ValueError("{} names samples of an unknown format: {!r}".format(parmsfn, name))
    dtype = _EARLIER if name is None else SAMPLE_FORMATS[name]
    reader = "shape {}".format(shape) if name is None else "the parameter file {}".format(parmsfn)
    return read_samples(seisfn, shape, dtype, reader, record.get(_DIGEST_KEY))
