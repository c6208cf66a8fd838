"""Readers and writers given what is not a data file or not a file name:
FIFOs, devices and folders where a file is read, counts of zero, and
booleans, numbers or bytes as names. Each case runs in a child interpreter
with a time limit, so that a reader waiting forever fails its test rather
than blocking the suite, and after each call the child must still print
(a number taken as a name is a descriptor of the process: reading it
closes standard output)."""
import json
import os
import re
import subprocess

import pytest

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(os.path.dirname(HERE), "python")  # import_paths
TIME_LIMIT = 60  # seconds; a child needs one or two


# ---------------------------------------------------------------- the callers

def small_cube():
    import cube_fixtures
    return cube_fixtures.make_cube(vidx=cube_fixtures.make_vidx((100, 1, 2), (10, 1, 3), (100, 4, 4)), sections=False)


def survey():
    import cube_fixtures
    return cube_fixtures.cube_survey()


def menu_voxet_import(name):
    """The cube menu's Voxet import of ``name``: its worker's error, raised."""
    from qtpy.QtWidgets import QApplication
    from bartender_support import make_tree, opened, wait_all
    from korvo_plugins.vevoza.bartender import Bartender
    app = QApplication.instance() or QApplication([])  # noqa: F841 - the tree's widgets need it
    bt = Bartender(make_tree(survey()))
    bt.import_voxet()
    opened("ImportVoxetDialog").start(name, "", "imported")
    error, = wait_all(bt)
    if error is not None:
        raise error


def point_set():
    from korvo_plugins.ravodov.point import Point
    import numpy as np
    p = Point("wells")
    p.set_vertexes(np.zeros((2, 3)))
    p.add_property("depth", array=np.array([1.0, 2.0]))
    return p


def voxet_load(name):
    from korvo_plugins.vevoza.extfmt import voxet
    voxet.load_cube(name, None, survey(), None)


def javaseis_load(name):
    from korvo_plugins.vevoza.extfmt import javaseis
    javaseis.load_cube(name, survey(), None)


def ostrel_samples(shape):
    def read(name):
        from korvo_plugins.vevoza.extfmt.ost_seis import read_seis
        read_seis(name, shape)
    return read


def ostrel_parameters(name):
    from korvo_plugins.vevoza.extfmt.ost_seis import read_parm
    read_parm(name)


def segy_text_header(name):
    small_cube().write_segy("out.sgy", stfhfn=name)


def project_store(name):
    from korvo_plugins.projectstore import ProjectStore
    ProjectStore(file=name).connect.close()


def ostrel_samples_written(name):
    from korvo_plugins.vevoza.extfmt.ost_seis import write_seis
    write_seis(name, small_cube().prop["vel"]["array3d"])


READERS = {
    "voxet": voxet_load,
    "javaseis": javaseis_load,
    "ostrel samples": ostrel_samples((2, 3, 4)),
    "ostrel parameters": ostrel_parameters,
    "segy text header": segy_text_header,
    "menu voxet import": menu_voxet_import,
    "project store": project_store,
}
WRITERS = {
    "voxet": lambda name: small_cube().write_voxet(name),
    "javaseis": lambda name: small_cube().write_javaseis(name),
    "javaseis secondary storage": lambda name: small_cube().write_javaseis("out.js", secondaries=[name]),
    "segy": lambda name: small_cube().write_segy(name),
    "ostrel": lambda name: small_cube().write_ost_parms(name),
    "ostrel samples": ostrel_samples_written,
    "vidx": lambda name: small_cube().write_vidx(name),
    "sgmt": lambda name: small_cube().write_sgmt(name),
    "point table": lambda name: point_set().write_ascii(name, ["depth"], ["%.2f"], "comma", "h"),
}


# ------------------------------------------------------------------ the files

def fifo(folder, name="pipe"):
    os.mkfifo(name)
    return name


def empty(folder, name="empty"):
    open(name, "wb").close()
    return name


def subfolder(folder):
    os.mkdir("sub")
    return "sub"


def voxet_file(counts=None, prop_file=None):
    """A Voxet of a small cube, its "AXIS_N" counts and first "PROP_FILE"
    replaced when given (``prop_file`` makes the file and gives its name)."""
    def make(folder):
        small_cube().write_voxet("c.vo")
        with open("c.vo") as f:
            text = f.read()
        if counts is not None:
            text = re.sub(r"^AXIS_N .*$", "AXIS_N " + counts, text, flags=re.M)
        if prop_file is not None:
            text = re.sub(r"^PROP_FILE 1 .*$", "PROP_FILE 1 " + prop_file(folder), text, flags=re.M)
        with open("c.vo", "w") as f:
            f.write(text)
        return "c.vo"
    return make


def javaseis_dataset(inlines=None, trace_path=None, properties=None):
    """A JavaSeis dataset of a small cube, its inline count and trace path
    replaced when given; ``properties`` makes what takes the place of its
    properties file."""
    def make(folder):
        small_cube().write_javaseis("c.js")
        props = os.path.join("c.js", "FileProperties.txt")
        with open(props) as f:
            text = f.read()
        if inlines is not None:
            text = re.sub(r"^IL_AMNT = .*$", "IL_AMNT = {}".format(inlines), text, flags=re.M)
        if trace_path is not None:
            text += "TRACE_PATH = {!r}\n".format(os.path.join(folder, trace_path(folder)))
        with open(props, "w") as f:
            f.write(text)
        if properties is not None:
            os.remove(props)
            properties(props)
        return "c.js"
    return make


ZERO = "4 3 0"  # AXIS_N gives depth, crossline, inline counts
READ_CASES = {
    "voxet header is a FIFO": ("voxet", fifo, OSError, "not a regular file"),
    "voxet property file is a FIFO, zero counts": (
        "voxet", voxet_file(ZERO, fifo), OSError, "not a regular file"),
    "voxet property file is a device, zero counts": (
        "voxet", voxet_file(ZERO, lambda _: os.devnull), OSError, "not a regular file"),
    "voxet property file is a folder": ("voxet", voxet_file(None, subfolder), IsADirectoryError, "a folder"),
    "voxet zero counts, empty property file": ("voxet", voxet_file(ZERO, empty), ValueError, "1 or more"),
    "voxet negative counts": ("voxet", voxet_file("4 -3 -2"), ValueError, "1 or more"),
    "javaseis properties file is a FIFO": (
        "javaseis", javaseis_dataset(properties=lambda p: os.mkfifo(p)), OSError, "not a regular file"),
    "javaseis trace path names a FIFO, zero counts": (
        "javaseis", javaseis_dataset(0, fifo), OSError, "not a regular file"),
    "javaseis zero counts, empty trace file": ("javaseis", javaseis_dataset(0, empty), ValueError, "1 or more"),
    "ostrel samples file is a FIFO": ("ostrel samples", fifo, OSError, "not a regular file"),
    "ostrel zero counts, empty samples file": (ostrel_samples((0, 3, 4)), empty, ValueError, "1 or more"),
    "ostrel parameters file is a FIFO": ("ostrel parameters", fifo, OSError, "not a regular file"),
    "segy text header file is a FIFO": ("segy text header", fifo, OSError, "not a regular file"),
    "menu voxet import, property file a FIFO, zero counts": (
        "menu voxet import", voxet_file(ZERO, fifo), OSError, "not a regular file"),
}
NAMES = [True, 1, b"out.dat"]
CALLERS = {**{"read " + k: v for k, v in READERS.items()}, **{"write " + k: v for k, v in WRITERS.items()}}


# ------------------------------------------------------------------ the child

def report(call, name):
    """One JSON line on standard output: what ``call(name)`` raised."""
    try:
        call(name)
    except Exception as exc:  # noqa: B902 - the parent judges every exception
        row = {"raised": [c.__name__ for c in type(exc).__mro__], "message": str(exc),
               "filename": getattr(exc, "filename", None)}
    else:
        row = {"raised": None}
    print(json.dumps(row, default=repr), flush=True)  # fails once standard output is closed


def child(case):
    """Runs ``case`` in the current folder: a READ_CASES key, or a CALLERS
    key called with each of NAMES."""
    if case in READ_CASES:
        call, make, _, _ = READ_CASES[case]
        report(READERS.get(call, call), make(os.getcwd()))
    else:
        for name in NAMES:
            report(CALLERS[case], name)


def run_child(case, folder):
    """The rows a child running ``case`` in ``folder`` printed; fails the
    test when it did not end in time or did not end well."""
    code = ("import sys; sys.path[:0] = [{!r}, {!r}]; import import_paths; import_paths.use_repository(); "
            "import test_file_inputs; test_file_inputs.child({!r})").format(HERE, SUPPORT, case)
    env = dict(os.environ, QT_API="pyqt5", PYTHONFAULTHANDLER="1")
    try:
        done = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, cwd=str(folder),
                              env=env, timeout=TIME_LIMIT, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        pytest.fail("{!r} did not end within {} s".format(case, TIME_LIMIT))
    rows = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    assert done.returncode == 0, "{!r}: the child ended with {} after {} rows: {}".format(
        case, done.returncode, len(rows), done.stderr[-2000:])
    return rows


# ------------------------------------------------------------------ the tests

@pytest.mark.parametrize("case", list(READ_CASES))
def test_a_reader_refuses_what_is_not_a_data_file_and_counts_of_none(tmp_path, case):
    _, _, error, match = READ_CASES[case]
    row, = run_child(case, tmp_path)
    assert row["raised"] and error.__name__ in row["raised"], row
    assert re.search(match, row["message"]), row


@pytest.mark.parametrize("caller", list(CALLERS))
def test_a_name_that_is_no_path_is_refused_before_anything_is_opened(tmp_path, caller):
    rows = run_child(caller, tmp_path)
    assert len(rows) == len(NAMES)
    for name, row in zip(NAMES, rows):
        assert row["raised"] and row["raised"][0] == "TypeError", (name, row)
    assert os.listdir(str(tmp_path)) == []  # nothing made, not even at the name of the bytes
