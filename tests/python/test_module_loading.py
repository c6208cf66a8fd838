"""Every built module may be loaded twice: as korvo_plugins.<package>.<name>
and, through the plug-in directory on the path, as <package>.<name>. Each
load has its own module and class, and the interpreter exits cleanly."""
import os
import subprocess
import sys

import pytest

from child_support import child

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

MODULES = [("dezirezo", "survey", "Survey"), ("vevoza", "slabpicture", "SlabPicture"),
           ("vevoza", "slabsheet", "SlabSheet"), ("vevoza", "boxframe", "CageVisual"),
           ("vevoza", "cube", "Cube"), ("vevoza", "bartender", "Bartender"),
           ("ravodov", "visual", "Markers"), ("ravodov", "point", "Point"),
           ("gogsurf", "surface", "Gsurface"), ("zedirid", "label", "Label")]

PROBE = """
import importlib, sys
sys.path[:0] = [{root!r}, {root!r} + "/korvo_plugins", {root!r} + "/host"]
for package, name, cls in {modules!r}:
    full = importlib.import_module("korvo_plugins.{{}}.{{}}".format(package, name))
    short = importlib.import_module("{{}}.{{}}".format(package, name))
    assert full is not short and getattr(full, cls) is not getattr(short, cls), name
    print(name, flush=True)
"""


def test_every_module_loads_under_both_names(tmp_path):
    env = dict(os.environ, QT_API="pyqt5")
    done = subprocess.run([sys.executable, "-c", PROBE.format(root=ROOT, modules=MODULES)],
                          capture_output=True, text=True, cwd=tmp_path, env=env)
    assert done.returncode == 0, (done.stdout, done.stderr)
    assert done.stdout.split() == [name for _, name, _ in MODULES]


CONSTRUCTOR_NAMES = """
import importlib, sys
sys.path[:0] = [{root!r}, {root!r} + "/korvo_plugins", {root!r} + "/host"]
for package, name, cls in {modules!r}:
    init = getattr(importlib.import_module("korvo_plugins.{{}}.{{}}".format(package, name)), cls).__init__
    print(cls, init.__name__, init.__qualname__, flush=True)
"""


def test_constructors_answer_to_their_name(tmp_path):
    # The class shows its constructor itself (tools read a class's signature
    # from it), under the constructor's own names.
    env = dict(os.environ, QT_API="pyqt5")
    done = subprocess.run([sys.executable, "-c", CONSTRUCTOR_NAMES.format(root=ROOT, modules=MODULES)],
                          capture_output=True, text=True, cwd=tmp_path, env=env)
    assert done.returncode == 0, (done.stdout, done.stderr)
    assert done.stdout.splitlines() == ["{0} __init__ {0}.__init__".format(cls) for _, _, cls in MODULES]


# The label module loaded again, under its short name, while its first load
# is filling its class: from a collection of the garbage collector, which
# runs inside an allocation of that filling, as a finaliser may.
LOADED_WHILE_FILLING = """
import gc, importlib
from ravodov.point import Point

state = {}

def own_methods(cls):
    return [n for n, v in vars(cls).items() if callable(v) and not isinstance(v, type)]

def load_again(phase, info):
    label = state.get("filling")
    if phase != "start" or label is None or "seen" in state or not own_methods(label):
        return
    state["seen"] = own_methods(label)
    gc.set_threshold(700)
    importlib.import_module("zedirid.label")

def watch(cls, **kwargs):
    if cls.__name__ == "Label" and "filling" not in state:
        state["filling"] = cls
        gc.callbacks.append(load_again)
        gc.set_threshold(1)

Point.__init_subclass__ = classmethod(watch)
first = importlib.import_module("korvo_plugins.zedirid.label")
gc.callbacks.remove(load_again)
gc.set_threshold(700)
del Point.__init_subclass__
second = importlib.import_module("zedirid.label")
assert 0 < len(state["seen"]) < len(own_methods(first.Label)), state

# each method is its own function: one that takes no more than its parameters refuses 40 arguments in its
# own name
for module in (first, second):
    label = module.Label("l")
    for name in own_methods(module.Label):
        method = getattr(label, name)
        if "*args" in (method.__text_signature__ or "*args"):
            continue
        try:
            method(*[None] * 40)
        except TypeError as e:
            assert str(e).startswith("Label.%s() takes " % name), (module.__name__, name, str(e))
        else:
            raise AssertionError((module.__name__, name, "took 40 arguments"))
"""


def test_a_module_loaded_while_its_first_load_fills_a_class_keeps_each_function(tmp_path):
    status, err = child(LOADED_WHILE_FILLING, tmp_path)
    assert status == 0, err[-3000:]


# What a module that needs the cube must never be loaded by: the cube
# module, which loads the exchange-file writers.
NEEDS_THE_CUBE = ["korvo_plugins.vevoza.new.new", "korvo_plugins.vevoza.extfmt.voxet",
                  "korvo_plugins.vevoza.extfmt.javaseis"]
LOADED_WITH = """
import importlib, sys
sys.path[:0] = [{root!r}, {root!r} + "/korvo_plugins", {root!r} + "/host"]
importlib.import_module({first!r})
print(" ".join(sorted(name for name in sys.modules if name in {watched!r})))
"""


def test_no_module_the_cube_loads_needs_the_cube(tmp_path):
    env = dict(os.environ, QT_API="pyqt5")
    loaded = {}
    cube = "korvo_plugins.vevoza.cube"
    for first in [cube] + NEEDS_THE_CUBE:
        probe = LOADED_WITH.format(root=ROOT, first=first, watched=[cube] + NEEDS_THE_CUBE)
        done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, cwd=tmp_path, env=env)
        assert done.returncode == 0, (first, done.stdout, done.stderr)
        loaded[first] = done.stdout.split()
    assert loaded[cube] == [cube]  # the readers and new.new load it: it loads none of them
    assert all(cube in loaded[first] for first in NEEDS_THE_CUBE)
