"""A cube read from a JavaSeis-like dataset (see `javaseis_files`, whose
writer and names this gives too)."""
import os

from korvo_plugins.files import one_look_at_locks, path_name
from .cube_samples import SAMPLE_FORMATS, read_samples, volume_shape
from .javaseis_files import DIGEST, FORMAT, PROPERTIES, RECORD_PREFIXES, TRACE_FILE, write_javaseis
from .keyval import read_record
from .record_checks import check_records
from ..new import new as _new

__all__ = ["FORMAT", "PROPERTIES", "TRACE_FILE", "load_cube", "write_javaseis"]


@one_look_at_locks
def load_cube(fn, survey, object_name):
    """Read the dataset folder ``fn`` into a new cube named ``object_name``
    (default: the name it was written with) on ``survey``; ValueError
    naming the properties file when it is not text, a line of it is not
    "KEY = value" or it lacks an entry the cube needs."""
    fn = path_name(fn)
    properties = os.path.join(fn, PROPERTIES)
    record = read_record(properties)
    missing = [key for key in ("NAME", "PROPERTY") if key not in record]
    if missing:
        raise ValueError("{} lacks {}.".format(properties, ", ".join(missing)))
    records = {attr: {key[len(prefix):]: value for key, value in record.items()
                      if key.startswith(prefix)} for prefix, attr in RECORD_PREFIXES}
    shape = volume_shape(record, properties)
    path = record.get("TRACE_PATH") or os.path.join(fn, TRACE_FILE)
    sample_format = record.get("SAMPLE_FORMAT", "float32 little-endian")
    if sample_format not in SAMPLE_FORMATS:
        raise ValueError("{} has samples of an unknown format: {!r}".format(fn, sample_format))
    array3d = read_samples(path, shape, SAMPLE_FORMATS[sample_format], "the dataset", record.get(DIGEST))
    check_records(fn, records, shape)
    prop_name = str(record["PROPERTY"])
    return _new.assemble_cube(record["NAME"] if object_name is None else object_name,
                              survey, records["dict_vidx"], records["dict_vxyz"],
                              records["dict_parm"], {prop_name: array3d},
                              current_property=prop_name)
