"""A cube read from Voxet files (see `voxet_files`, whose writer this
gives too)."""
from korvo_plugins.files import one_look_at_locks
from .cube_samples import read_samples
from .record_checks import check_records
from .voxet_files import chosen_names, read_voxet_header, write_voxet_files
from ..new import new as _new

__all__ = ["load_cube", "read_voxet_header", "write_voxet_files"]


@one_look_at_locks
def load_cube(fn, prop_names, survey, object_name):
    """Read the Voxet header ``fn`` and the properties ``prop_names`` (a list
    or a comma-separated text; None or empty: all) into a new cube named
    ``object_name`` on ``survey``; the first property read is current."""
    name, records, shape, paths = read_voxet_header(fn)
    arrays = {}
    for prop in chosen_names(prop_names, paths):
        path, dtype, digest = paths[prop]
        arrays[prop] = read_samples(path, shape, dtype, "the header", digest)
    check_records(fn, records, shape)
    first = next(iter(arrays), None)
    return _new.assemble_cube(name if object_name is None else object_name, survey,
                              records["dict_vidx"], records["dict_vxyz"],
                              records["dict_parm"], arrays, current_property=first)
