"""Ostrel cube files: the format-parameter record as "KEY = value" text
(".parms") and the samples as raw little-endian float32 (".seis"), no header,
in the array's C order: inline after inline, crossline after crossline within
an inline, and all depth samples of one trace together."""
import numpy as np

from .atomic import atomic_files
from .cube_samples import read_samples, write_samples
from .keyval import read_record, write_record

SAMPLE_DTYPE = np.dtype("<f4")


def write_parm(parmsfn, dict_parm):
    """Write the format-parameter record to ``parmsfn``."""
    write_record(parmsfn, dict_parm, comment="Ostrel cube parameters")


def write_seis(seisfn, array3d):
    """Write the samples of ``array3d`` to ``seisfn`` as float32, one inline
    at a time so that no whole converted copy is held."""
    array3d = np.asarray(array3d)
    if array3d.ndim == 0:
        raise ValueError("Samples must be an array, not a single value.")
    with atomic_files(seisfn) as (temp,):
        write_samples(temp, array3d, SAMPLE_DTYPE)


def read_parm(parmsfn):
    """The format-parameter record of a ".parms" file."""
    return read_record(parmsfn)


def read_seis(seisfn, shape):
    """The samples of a ".seis" file as a float32 array of ``shape``."""
    shape = tuple(int(n) for n in shape)
    return read_samples(seisfn, shape, SAMPLE_DTYPE, "shape {}".format(shape))
