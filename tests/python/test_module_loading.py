"""Every built module may be loaded twice: as korvo_plugins.<package>.<name>
and, through the plug-in directory on the path, as <package>.<name>. Each
load has its own module and class, and the interpreter exits cleanly."""
import os
import subprocess
import sys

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
