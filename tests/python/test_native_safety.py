"""Native paths against objects that change under them: a second thread
editing the same object while a cut or a refresh runs (the kernels release the
GIL and the glue calls back into Python), and sequences whose length and
iteration disagree. Each case runs in a child interpreter, with Python's debug
allocator so that a freed object used again fails at once, and must exit
normally: it may refuse with a ValueError, never crash nor read past a buffer."""
import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

PREAMBLE = """
import sys, threading, time
sys.path[:0] = [{root!r}, {root!r} + "/korvo_plugins", {root!r} + "/host", {root!r} + "/tests/python"]
sys.setswitchinterval(1e-5)
import numpy as np

def race(work, meddle, rounds=20):
    '''Runs work() `rounds` times on one thread, from the end of meddle()'s
    first round on another, which loops until the work is done; an error
    of either fails the child.'''
    meddling, finished, failures = threading.Event(), threading.Event(), []

    def run_work():
        try:
            meddling.wait()
            for _ in range(rounds):
                work()
        except BaseException as exc:
            failures.append(repr(exc))
        finally:
            finished.set()

    def run_meddle():
        try:
            while True:
                meddle()
                meddling.set()
                if finished.is_set():
                    break
        except BaseException as exc:
            failures.append(repr(exc))
        finally:
            meddling.set()

    threads = [threading.Thread(target=run_work), threading.Thread(target=run_meddle)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        sys.exit("\\n".join(failures))
"""

# A point set whose percentile refresh (Python, called by the cut) hands the
# turn to the other thread and waits for its edit, so that every round puts
# an edit inside the cut.
POINT_SET = """
from korvo_plugins.ravodov.point import Point
from korvo_plugins.zedirid.label import Label
N = 400_000
XYZ = np.zeros((N, 3))
XYZ[:, 0] = np.arange(N)
SHORT = np.full(2, -1.0)
held = {}
turn, done = threading.Event(), threading.Event()

class HandingOff:
    def update_prop_percentiles(self, name):
        super().update_prop_percentiles(name)
        turn.set()
        done.wait(0.5)
        done.clear()

class Points(HandingOff, Point):
    pass

class Labels(HandingOff, Label):
    pass

def edit_in_turn(edit):
    if turn.wait(0.05):
        turn.clear()
        edit()
        done.set()

def fresh(cls=Points, names="abc"):
    p = cls("p")
    p.set_vertexes(XYZ.copy())
    for name in names:
        p.add_property(name, array=np.arange(N, dtype=np.float64))
    held["p"] = p
    return p

def check_cut(p):
    '''Every array kept the same vertexes, read from the arrays they were cut from.'''
    n = len(p.vertexes["xyz"])
    for name, record in p.prop.items():
        values = record["array1d"]
        if values is SHORT:
            continue          # swapped in by the other thread after the cut
        assert len(values) == n, (name, len(values), n)
        assert np.array_equal(values, p.vertexes["xyz"][:, 0]), name

fresh()
"""

CASES = {
    # A property swapped for a shorter array between the length check and its cut.
    "point cut, property swapped": POINT_SET + """
EVEN = np.arange(N) % 2 == 0

def work():
    p = fresh()
    try:
        p.keep_vertexes(EVEN)
    except ValueError:
        return            # the shorter array was there when the lengths were checked
    check_cut(p)

def swap():
    prop = held["p"].prop
    if len(prop["b"]["array1d"]) == N:      # not cut yet
        prop["b"]["array1d"] = SHORT

def meddle():
    edit_in_turn(swap)

race(work, meddle)
""",
    # The caller's own flags written between sizing the outputs and gathering.
    "point cut, selection written": POINT_SET + """
SELECTION = np.zeros(N, bool)

def work():
    p = fresh()
    p.keep_vertexes(SELECTION)
    check_cut(p)

def meddle():
    SELECTION[:] = False
    edit_in_turn(lambda: SELECTION.fill(True))

race(work, meddle)
""",
    # Texts appended while the point set's part of the cut runs without the GIL.
    "label cut, texts appended": POINT_SET + """
EVEN = np.arange(N) % 2 == 0
held["texts"] = []

def work():
    lab = fresh(Labels, names="ab")
    held["texts"] = texts = [str(i) for i in range(N)]
    lab.set_labels(texts)
    try:
        lab.keep_vertexes(EVEN)
    except ValueError:
        return            # an append came before the texts were counted
    texts = lab.vertexes["label"]
    assert len(texts) == len(lab.vertexes["xyz"]) == N // 2 and texts[-1] == str(N - 2)

def meddle():
    edit_in_turn(lambda: held["texts"].append("one more"))

race(work, meddle)
""",
    # Section and arbitrary-line images dropped from their records during the vispy calls.
    "section refresh, images dropped": """
from cube_fixtures import make_cube

class Image:
    '''An image that yields to the other thread while it takes its data.'''
    cmap = clim = None

    def set_data(self, data):
        time.sleep(0)

cube = make_cube()
section = {"type": "aline", "name": "a", "line_grid": np.array([[100, 10], [102, 11], [104, 12]])}
cube.add_aline_section(section)
RECORDS = [cube.section_image[t] for t in ("iline", "xline", "depth")] + [cube.aline_image["a"]]

def work():
    cube.update_texture("iline")
    cube.refresh_section()

def meddle():
    for record in RECORDS:
        for key in range(3):
            record[key] = Image()     # the image it held is freed
        record.pop(0, None)

race(work, meddle, rounds=200)
""",
    # A line grid whose reading drops its own section: the translation must
    # not use the section's name (held by the record alone) once it is gone.
    "cube translation, section dropped while its grid is read": """
from cube_fixtures import make_cube

cube = make_cube()

class Grid:
    def __array__(self, dtype=None, copy=None):
        cube.aline_section.clear()
        return np.arange(3.0)      # one row: refused

name = "".join(["line ", str(sum(range(99)))])
cube.aline_section[name] = {"line_grid": Grid()}
del name
try:
    cube.translate_xyz(ax=1.0)
except ValueError as exc:
    assert "'line 4851'" in str(exc), exc
else:
    raise AssertionError("a line grid of one row was taken")
""",
    # A label set's texts whose len() says fewer items than iteration yields.
    "label cut, texts longer than their len": """
from korvo_plugins.zedirid.label import Label

class Texts:
    def __len__(self):
        return 3

    def __iter__(self):
        return iter(["t%d" % i for i in range(1000)])

lab = Label("l")
lab.set_vertexes(np.zeros((3, 3)))
lab.set_labels(Texts())
for cut in (lambda: lab.crop_by_polygon([(-1, -1), (1, -1), (1, 1), (-1, 1)]),
            lambda: lab.keep_vertexes(np.ones(3, bool))):
    try:
        cut()
    except ValueError:
        pass
    else:
        raise AssertionError("texts that are not one per vertex were cut")
assert len(lab.vertexes["xyz"]) == 3
""",
}


@pytest.mark.parametrize("case", CASES)
def test_native_path_survives(tmp_path, case):
    code = textwrap.dedent(PREAMBLE).format(root=ROOT) + textwrap.dedent(CASES[case])
    env = dict(os.environ, PYTHONMALLOC="debug", PYTHONFAULTHANDLER="1")
    done = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, cwd=tmp_path,
                          env=env, timeout=60)
    assert done.returncode == 0, done.stderr[-3000:]
