"""Hostile-input tables run in a child interpreter: every call of a table
runs in one child per module, each on a freshly made object, and reports
whether it raised and whether the object and its visuals were left as they
were. A call that kills the child is named by the last call it started, and
a new child goes on with the next call.

A table row is (label, make, call, expect): `make()` builds the object,
`call(obj)` does the hostile call, `expect` is the exception type the call
must raise (the object then unchanged), None when it must succeed, or
`EITHER` when a clear exception (object unchanged) and success both do."""
import json
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
EITHER = "either"
# Texts of pybind11's and the C++ library's own errors, which no caller should see.
NATIVE_TEXTS = ("Unable to cast Python instance", "std::", "basic_string", "vector<")

# Arrays larger than this (views of terabytes among them) are pictured by
# their buffer and layout: their bytes may not fit in memory.
LARGE = 1 << 24

# Members of a visual that say what it shows and where.
VISUAL_MEMBERS = ("_data", "_symbol", "_text", "_pos", "_color", "_font_size", "_anchors", "_rotation",
                  "_clim", "_cmap", "_mesh", "_meshdata")


def state(value, depth=0, seen=None):
    """A comparable picture of `value`: records and arrays in full, visuals
    by what they show and where, the system's and the host's objects by
    their attributes (each once), other objects by type only."""
    seen = set() if seen is None else seen
    if depth > 10:
        return "..."
    if isinstance(value, np.ndarray):
        if value.nbytes > LARGE:
            return ["large array", value.dtype.str, value.shape, value.strides,
                    value.__array_interface__["data"][0]]
        if value.dtype.hasobject:
            return ["array", value.shape, repr(value.tolist())]
        return ["array", value.dtype.str, value.shape, value.tobytes().hex()]
    if isinstance(value, dict):
        return [["dict"]] + [[repr(k), state(v, depth + 1, seen)] for k, v in value.items()]
    if isinstance(value, (list, tuple)):
        return [type(value).__name__] + [state(v, depth + 1, seen) for v in value]
    if value is None or isinstance(value, (bool, int, float, complex, str, bytes, np.generic)):
        return repr(value)
    if id(value) in seen:
        return ["seen", type(value).__name__]
    seen.add(id(value))
    transform = getattr(value, "transform", None)
    if transform is not None and depth > 0:  # a visual held by the object
        shown = [state(getattr(transform, "matrix", None), depth + 1, seen),
                 state(getattr(getattr(value, "_text_scale", None), "factor", None), depth + 1, seen)]
        for member in VISUAL_MEMBERS:
            member_value = getattr(value, member, None)
            if member == "_mesh" and member_value is not None:
                member_value = member_value.mesh_data
            if member in ("_mesh", "_meshdata") and member_value is not None:
                member_value = [member_value.get_vertices(), member_value.get_vertex_values()]
            shown.append(type(member_value).__name__ if hasattr(member_value, "__dict__")
                         else state(member_value, depth + 1, seen))
        return ["visual", type(value).__name__] + shown
    module = getattr(type(value), "__module__", "") or ""
    if depth == 0 or module.split(".")[0] in ("korvo", "korvo_plugins", "ravodov", "zedirid", "gogsurf",
                                                "dezirezo", "hostile_cases"):
        try:
            members = sorted(vars(value).items())
        except TypeError:
            members = []
        return ["object", type(value).__name__] + [[k, state(v, depth + 1, seen)] for k, v in members]
    return ["object", type(value).__name__]


def failing_lookup(obj, name, error=MemoryError, once=True):
    """`obj`, made an object of a subclass whose lookup of attribute `name`
    raises `error` (the next lookup only, when `once`), as a lookup that
    cannot allocate the name, or a property's own error, does."""
    failing = [True]

    class FailingLookup(type(obj)):
        def __getattribute__(self, attribute):
            if attribute == name and failing:
                if once:
                    failing.clear()
                raise error(attribute)
            return super().__getattribute__(attribute)

    obj.__class__ = FailingLookup
    return obj


def child(module, first=0):
    """Runs the table of `module` (from hostile_cases) from row `first` on, one JSON line per call."""
    import hostile_cases

    for row, (label, make, call, expect) in enumerate(hostile_cases.TABLES[module]):
        if row < first:
            continue
        print(json.dumps({"start": label, "row": row}), flush=True)
        obj = make()
        before = state(obj)
        outcome, message, as_wanted = None, "", expect in (None, EITHER)
        try:
            call(obj)
        except Exception as exc:  # noqa: B902 - the table judges every exception
            outcome, message = type(exc).__name__, str(exc)
            as_wanted = expect is EITHER or (expect is not None and isinstance(exc, expect))
        else:
            as_wanted = expect in (None, EITHER)
        unchanged = state(obj) == before
        want = expect if expect in (None, EITHER) else expect.__name__
        print(json.dumps({"done": label, "raised": outcome, "message": message[:200], "want": want,
                          "as_wanted": as_wanted, "unchanged": unchanged}), flush=True)


def run_table(module, timeout=120):
    """Runs the table of `module` in child interpreters (after a call that
    kills one, the next goes on); the list of faults found (empty when every
    call behaved)."""
    faults, first = [], 0
    while first is not None:
        first = run_rows(module, first, faults, timeout)
    return faults


def run_rows(module, first, faults, timeout):
    """Runs the table of `module` from row `first` in one child, adding what
    it finds to `faults`; the row to go on with when a call killed the child,
    else None."""
    code = ("import sys; sys.path[:0] = [{!r}]; import import_paths; import_paths.use_repository(); "
            "import hostile_support; hostile_support.child({!r}, {})").format(HERE, module, first)
    env = dict(os.environ, QT_API="pyqt5", PYTHONFAULTHANDLER="1")
    done = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, cwd=HERE, env=env,
                          timeout=timeout)
    started = None
    for line in done.stdout.splitlines():
        if not line.startswith("{"):
            continue
        row = json.loads(line)
        if "start" in row:
            started = row
            continue
        started = None
        label, raised, want = row["done"], row["raised"], row["want"]
        if raised is not None and raised != "KeyboardInterrupt" and not row["unchanged"]:
            faults.append("{}: raised {} ({}) and left the object changed".format(label, raised, row["message"]))
        if not row["as_wanted"]:
            faults.append("{}: wanted {}, got {} ({})".format(label, want, raised, row["message"]))
        if raised is not None and any(text in row["message"] for text in NATIVE_TEXTS):
            faults.append("{}: a native error text leaked ({})".format(label, row["message"]))
    if done.returncode == 0:
        return None
    faults.append("child died (exit {}) during {!r}: {}".format(
        done.returncode, started and started["start"], done.stderr[-1500:]))
    return started["row"] + 1 if started else None
