"""What a writer writes of a cube, taken once at its start and written from
alone: the exports run on worker threads while the user works on, and a
reload or a translation may replace or change the cube's records meanwhile.

The version holds the cube's name, copies of the records the writer asks
for, the property arrays by reference (in-place writes to them may still
show; nothing is locked) and, when asked, the trace lists. It is read again
until nothing changed while it was read, and its arrays are checked against
its own record before anything is written."""
import time

import numpy as np

RECORDS = ("dict_vidx", "dict_vxyz", "dict_parm")
# The record whose counts (inlines, crosslines, depth samples) an array must
# fit: attribute, what messages call it, its keys.
VIDX_COUNTS = ("dict_vidx", "volume index", ("IL_AMNT", "XL_AMNT", "DP_AMNT"))
PARM_COUNTS = ("dict_parm", "format-parameter record", ("NUM_PANELS", "NUM_TRACES", "NUM_SAMPLES"))
_READS = 8  # a cube that changes under every read, or never fits, gives no version
_PAUSE = 0.002  # seconds between two reads
_MISSING = object()


class CubeVersion:
    """name; records (attribute name: copy); arrays (property name: the
    cube's own array object); shape the arrays have; traces_ln, traces_xy
    (None unless asked for)."""

    def __init__(self, name, held, records, arrays, traces):
        self.name, self._held, self.records, self.arrays = name, held, records, arrays
        self.traces_ln, self.traces_xy = traces
        self.shape = None

    def array(self, prop_name):
        return np.asarray(self.arrays[prop_name])

    def current_in(self, cube, prop_names, traces):
        """Whether `cube` still holds just what this version read."""
        if cube.name != self.name:
            return False
        for attr, record in self._held.items():
            copy = self.records[attr]
            now = getattr(cube, attr)
            if now is not record or len(now) != len(copy):
                return False
            if any(now.get(key, _MISSING) is not value for key, value in copy.items()):
                return False
        prop = cube.prop
        if any(prop[name]["array3d"] is not self.arrays[name] for name in prop_names):
            return False
        return not traces or (_same_list(cube.get_traces_ln(), self.traces_ln)
                              and _same_list(cube.get_traces_xy(), self.traces_xy))


def _same_list(now, held):
    return now is held or np.array_equal(now, held)


def no_property(names, available):
    """The KeyError for property ``names`` that are not among ``available``."""
    return KeyError("No property {} (there are: {})".format(
        ", ".join(repr(n) for n in names), ", ".join(map(str, available))))


def _read(cube, prop_names, records, traces):
    name = cube.name
    held = {attr: getattr(cube, attr) for attr in records}
    copies = {attr: dict(record) for attr, record in held.items()}
    prop = cube.prop
    missing = [prop_name for prop_name in prop_names if prop_name not in prop]
    if missing:
        raise no_property(missing, prop)
    arrays = {prop_name: prop[prop_name]["array3d"] for prop_name in prop_names}
    lists = (cube.get_traces_ln(), cube.get_traces_xy()) if traces else (None, None)
    return CubeVersion(name, held, copies, arrays, lists)


def _counts(version, counts):
    attr, what, keys = counts
    record = version.records[attr]
    missing = [key for key in keys if key not in record]
    if missing:
        raise KeyError("The {} of cube {!r} lacks {}.".format(what, version.name, ", ".join(missing)))
    return what, tuple(int(record[key]) for key in keys)


def _fit(version, prop_names, counts):
    """The shape of the version's arrays, which their record counts, as do
    its trace lists, and the volume index and format-parameter record
    alike when the version holds both; ValueError or KeyError otherwise."""
    what, shape = _counts(version, counts)
    for prop_name in prop_names:
        array3d = version.array(prop_name)
        if array3d.shape != shape:
            raise ValueError("Property {!r} has shape {}, the {} {}.".format(prop_name, array3d.shape, what, shape))
    ntrace = shape[0] * shape[1]
    if version.traces_ln is not None and {np.shape(version.traces_ln), np.shape(version.traces_xy)} != {(ntrace, 2)}:
        raise ValueError("Trace lists of shapes {} and {} do not fit {} traces.".format(
            np.shape(version.traces_ln), np.shape(version.traces_xy), ntrace))
    records = version.records
    if VIDX_COUNTS[0] in records and all(key in records.get(PARM_COUNTS[0], ()) for key in PARM_COUNTS[2]):
        in_vidx, in_parm = (_counts(version, c)[1] for c in (VIDX_COUNTS, PARM_COUNTS))
        if in_vidx != in_parm:
            raise ValueError("The volume index of cube {!r} counts {}, its format-parameter record {}."
                             .format(version.name, in_vidx, in_parm))
    return shape


def current_property_name(cube, prop_name=None):
    """``prop_name``, or the cube's current property when it is None;
    ValueError when the cube has none."""
    prop_name = cube.current_property if prop_name is None else prop_name
    if prop_name is None:
        raise ValueError("Cube {!r} has no current property to write.".format(cube.name))
    return prop_name


def cube_version(cube, prop_names, records=RECORDS, traces=False, counts=VIDX_COUNTS):
    """One version of ``cube`` for a writer of the properties ``prop_names``:
    the records named in ``records`` copied, the arrays held, the trace
    lists when ``traces``. Each array must have the shape the counts of the
    record ``counts`` (VIDX_COUNTS or PARM_COUNTS) give, and the records
    must count alike; a version that does not fit is read again a few
    times (the cube may be halfway through a reload), then refused with
    ValueError (KeyError for a count missing), and a cube that kept
    changing while it was read with RuntimeError; nothing is written then."""
    prop_names = list(prop_names)
    misfit = None
    for attempt in range(_READS):
        if attempt:
            time.sleep(_PAUSE)  # a reload or an edit on another thread goes on meanwhile
        version = _read(cube, prop_names, records, traces)
        if not version.current_in(cube, prop_names, traces):
            continue
        try:
            version.shape = _fit(version, prop_names, counts)
        except (KeyError, ValueError) as exc:
            misfit = exc  # perhaps a version taken halfway through a reload: taken again
            continue
        return version
    if misfit is not None:
        raise misfit
    raise RuntimeError("Cube {!r} kept changing while its export began; nothing was written.".format(cube.name))
