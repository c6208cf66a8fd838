"""Voxet files of a cube, and their writer and header reader (`voxet`
makes a cube of them): a GOCAD-style header text file and one raw
big-endian file per property, of the property's own element type: "IEEE"
floats or "Octet" integers ("PROP_ETYPE", IEEE when it is missing) of
"PROP_ESIZE" bytes (4 when it is missing, as in headers of earlier builds),
integers signed or not by "PROP_SIGNED". A bool property is written as
unsigned bytes of 0 and 1, which Voxet has in its stead, and marked
"KORVO_PROP_TYPE k bool", by which it reads back as bool.

The property files hold the samples with depth fastest, then crossline,
then inline (AXIS_U depth, AXIS_V crossline, AXIS_W inline), which is the C
order of the cube's (inline, crossline, depth) arrays. The header also
carries the cube's volume-index, corner and format-parameter records
("KORVO_VIDX", "KORVO_VXYZ", "KORVO_PARM" lines) so that a cube read back
has the same geometry it was written with, and the digest of each property
file ("KORVO_PROP_XXH3"), against which the reader checks the samples: the
header is replaced last, so a reader that meets a Voxet being written
again gets the one export whole or an error, never the header of one with
the samples of another. Headers without digests (earlier builds, other
software) load unchecked. Property names load with or without quotes, and
keep blanks at their ends. A header this reader cannot take is refused
with a ValueError naming it and its line or the entry it lacks.
"""
import os
import re

import numpy as np

from korvo_plugins.files import atomic_files, file_target, one_look_at_locks, path_name, read_text
from .cube_samples import SAMPLE_TYPES, sample_dtype, write_samples
from .cube_version import RECORDS, cube_version, no_property
from .keyval import format_record, is_one_line, parse_lines, write_text

_RECORDS = (("KORVO_VIDX", "dict_vidx"), ("KORVO_VXYZ", "dict_vxyz"),
            ("KORVO_PARM", "dict_parm"))


_DIGEST = "KORVO_PROP_XXH3"  # property number and the digest of its file's bytes
_TYPE = "KORVO_PROP_TYPE"  # property number and "bool": unsigned bytes read back as bool
_BOOL = "bool"


def _unquoted(name):
    """A property name as a header gives it: "amp" or amp."""
    return name[1:-1] if len(name) >= 2 and name[0] == name[-1] == '"' else name


def _element_type(dtype):
    """(PROP_ETYPE, PROP_SIGNED or None for floats) of samples of ``dtype``;
    bool as unsigned bytes."""
    return ("IEEE", None) if dtype.kind == "f" else ("Octet", int(dtype.kind == "i"))


# The samples' dtype by (PROP_ETYPE in capitals, PROP_ESIZE, PROP_SIGNED).
_SAMPLE_DTYPES = {(etype.upper(), dtype.itemsize, signed): dtype.newbyteorder(">")
                  for dtype in SAMPLE_TYPES if dtype.kind != "b"
                  for etype, signed in [_element_type(dtype)]}


def chosen_names(prop_names, available):
    """Property names from a list (each name as it stands) or a
    comma-separated text (each part as it stands when a property has that
    name, else without blanks at its ends); empty names (as a trailing
    comma gives) are dropped, None or nothing means all."""
    if prop_names is None:
        return list(available)
    if isinstance(prop_names, str):
        names = [part if part in available else part.strip() for part in prop_names.split(",")]
    else:
        names = [str(name) for name in prop_names]
    names = list(dict.fromkeys(name for name in names if name))
    if not names:
        return list(available)
    unknown = [name for name in names if name not in available]
    if unknown:
        raise no_property(unknown, available)
    return names


def _file_names(stem, names):
    files, used = [], set()
    for name in names:
        safe = re.sub(r"[^A-Za-z0-9_.-]", "_", name)
        candidate, k = "{}_{}@@".format(stem, safe), 1
        while candidate in used:
            k += 1
            candidate = "{}_{}_{}@@".format(stem, safe, k)
        used.add(candidate)
        files.append(candidate)
    return files


def _check_header_text(text, what):
    """Refuse a text the header's reader would not give back: it reads one
    line per entry and strips it (property names are quoted, so only line
    breaks matter for them)."""
    if not is_one_line(text) or (what != "Property name" and text != text.strip()):
        raise ValueError("{} cannot be written in a Voxet header: {!r}".format(what, text))


def _read_dtype(fn, k, element):
    """The samples' dtype of property ``k`` of the header ``fn`` from its
    PROP_ETYPE, PROP_ESIZE, PROP_SIGNED and KORVO_PROP_TYPE entries
    (``element``: keyword to value, the numbers as ints), IEEE of 4 bytes
    when they are missing; bool for unsigned bytes marked so."""
    etype, size = element.get("PROP_ETYPE", "IEEE").upper(), element.get("PROP_ESIZE", 4)
    signed = None if etype == "IEEE" else element.get("PROP_SIGNED", 0)
    dtype = _SAMPLE_DTYPES.get((etype, size, signed))
    if dtype is None:
        raise ValueError("{} has property {} of an unknown element type: {} of {} bytes{}".format(
            fn, k, etype, size, "" if signed is None else (", signed" if signed else ", unsigned")))
    marked = element.get(_TYPE)
    if marked is not None and (marked != _BOOL or dtype != np.dtype("u1")):
        raise ValueError("{} marks property {} as {!r}, which this reader takes only for unsigned bytes "
                         "as {!r}.".format(fn, k, marked, _BOOL))
    return np.dtype(bool) if marked == _BOOL else dtype


def _header(version, names, files, dtypes):
    """The header's lines, but the digests and the closing "END"."""
    _check_header_text(str(version.name), "Cube name")
    vxyz, shape = version.records["dict_vxyz"], version.shape
    orx, ory, orz = vxyz["AXIS_ORX"], vxyz["AXIS_ORY"], vxyz["AXIS_ORZ"]
    lines = ["GOCAD Voxet 1", "HEADER {", "name: {}".format(version.name), "}",
             "AXIS_O {!r} {!r} {!r}".format(float(orx), float(ory), float(orz)),
             "AXIS_U 0.0 0.0 {!r}".format(float(vxyz["AXIS_DPZ"] - orz)),
             "AXIS_V {!r} {!r} 0.0".format(float(vxyz["AXIS_XLX"] - orx),
                                           float(vxyz["AXIS_XLY"] - ory)),
             "AXIS_W {!r} {!r} 0.0".format(float(vxyz["AXIS_ILX"] - orx),
                                           float(vxyz["AXIS_ILY"] - ory)),
             "AXIS_MIN 0 0 0", "AXIS_MAX 1 1 1",
             "AXIS_N {} {} {}".format(shape[2], shape[1], shape[0]),
             'AXIS_NAME "depth" "crossline" "inline"',
             "AXIS_TYPE even even even"]
    for prefix, attr in _RECORDS:
        lines += ["{} {}".format(prefix, line) for line in format_record(version.records[attr])]
    for k, (name, file, dtype) in enumerate(zip(names, files, dtypes), 1):
        _check_header_text(name, "Property name")
        _check_header_text(file, "Property file name")
        etype, signed = _element_type(dtype)
        lines += ['PROPERTY {} "{}"'.format(k, name), "PROP_ESIZE {} {}".format(k, dtype.itemsize),
                  "PROP_ETYPE {} {}".format(k, etype)]
        if signed is not None:
            lines.append("PROP_SIGNED {} {}".format(k, signed))
        lines += ["PROP_FORMAT {} RAW".format(k), "PROP_FILE {} {}".format(k, file)]
        if dtype.kind == "b":
            lines.append("{} {} {}".format(_TYPE, k, _BOOL))
    return lines


@one_look_at_locks
def write_voxet_files(cube, fn, prop_names=None):
    """Write the header ``fn`` and the property files of ``prop_names`` (all
    properties when None) beside it. Names are checked, and arrays against
    the volume index, before any file is written, all from one version of
    the cube, taken first."""
    fn = path_name(fn)
    file_target(fn)  # a header that cannot be written is refused first, by its own name
    names = chosen_names(prop_names, cube.prop)
    if not names:
        raise ValueError("Cube {!r} has no property to write.".format(cube.name))
    version = cube_version(cube, names, records=RECORDS)
    arrays = [version.array(name) for name in names]
    folder = os.path.dirname(os.path.abspath(fn))
    stem = os.path.splitext(os.path.basename(fn))[0]
    files = _file_names(stem, names)
    # the properties' own dtypes, big-endian; bool is written as unsigned bytes (`_element_type`)
    dtypes = [sample_dtype(name, array3d, ">", "Voxet") for name, array3d in zip(names, arrays)]
    header = _header(version, names, files, dtypes)  # refusals before anything is written
    targets = [os.path.join(folder, file) for file in files] + [fn]
    with atomic_files(*targets) as temps:  # header last: present means complete
        for k, (array3d, dtype, temp) in enumerate(zip(arrays, dtypes, temps), 1):
            header.append("{} {} {}".format(_DIGEST, k, write_samples(temp, array3d, dtype)))
        # surrogateescape: a file name that is not UTF-8 is written as the bytes it is
        write_text(temps[-1], "\n".join(header + ["END"]) + "\n", errors="surrogateescape")


class _Malformed(Exception):
    pass


def _number_of(text, what):
    try:
        return int(text)
    except ValueError:
        raise _Malformed("{} must be a whole number, not {!r}".format(what, text)) from None


def _numbered(rest, word):
    """(property number, the text after it) of an entry "WORD k text"."""
    k, _, text = rest.partition(" ")
    return _number_of(k, "the property number of " + word), text.strip()


def _read_line(line, found):
    """Note the entry of one header line in ``found`` (see `_header_entries`)."""
    word, _, rest = line.strip().partition(" ")
    if word in found["records"]:
        found["records"][word].append(rest)
    elif word == "name:":
        found["name"] = rest.strip()
    elif word == "AXIS_N":
        counts = rest.split()
        if len(counts) != 3:
            raise _Malformed("AXIS_N needs 3 counts, not {}".format(len(counts)))
        ndp, nxl, nil = (_number_of(n, "a count of AXIS_N") for n in counts)
        found["shape"] = (nil, nxl, ndp)
    elif word in ("PROPERTY", "PROP_FILE", _DIGEST):
        k, text = _numbered(rest, word)
        found[word][k] = _unquoted(text) if word == "PROPERTY" else text
    elif word in ("PROP_ETYPE", "PROP_ESIZE", "PROP_SIGNED", _TYPE):
        k, text = _numbered(rest, word)
        value = _number_of(text, word) if word in ("PROP_ESIZE", "PROP_SIGNED") else text
        found["elements"].setdefault(k, {})[word] = value


def _header_entries(fn, lines):
    """The entries of the header lines that this reader takes: "name",
    "shape" (il, xl, dp), "records" (prefix: lines), and by property
    number "PROPERTY", "PROP_FILE", the digest and "elements"."""
    found = {"name": None, "shape": None, "records": {prefix: [] for prefix, _ in _RECORDS},
             "PROPERTY": {}, "PROP_FILE": {}, _DIGEST: {}, "elements": {}}
    for number, line in enumerate(lines, 1):
        try:
            _read_line(line, found)
        except _Malformed as refusal:
            raise ValueError("{}, line {}: {}: {!r}".format(fn, number, refusal, line)) from None
    return found


@one_look_at_locks
def read_voxet_header(fn):
    """(name, records by attribute, shape (il, xl, dp), {property: (file
    path, sample dtype, digest or None)})."""
    lines = read_text(fn, errors="surrogateescape").splitlines()
    if not lines or not lines[0].startswith("GOCAD Voxet"):
        raise ValueError("{} is not a Voxet header.".format(fn))
    found = _header_entries(fn, lines)
    missing = [prefix for prefix, found_lines in found["records"].items() if not found_lines]
    if missing or found["shape"] is None:
        raise ValueError("{} lacks the cube records this reader needs: {}".format(
            fn, ", ".join(missing) or "AXIS_N"))
    props, files = found["PROPERTY"], found["PROP_FILE"]
    unfiled = [k for k in sorted(props) if k not in files]
    if unfiled:
        raise ValueError("{} lacks PROP_FILE of property {} ({!r}).".format(fn, unfiled[0], props[unfiled[0]]))
    folder = os.path.dirname(os.path.abspath(fn))
    paths = {props[k]: (os.path.join(folder, files[k]), _read_dtype(fn, k, found["elements"].get(k, {})),
                        found[_DIGEST].get(k)) for k in sorted(props)}
    records = {}
    for prefix, attr in _RECORDS:
        try:
            records[attr] = parse_lines(found["records"][prefix])
        except ValueError as refusal:
            raise ValueError("{}, {} entries: {}".format(fn, prefix, refusal)) from None
    return found["name"], records, found["shape"], paths

