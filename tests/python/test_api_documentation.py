"""Sphinx's autodoc (Debian's python3-sphinx) documents the ten modules as
the host's API documentation would: every public method of their classes as
a method with its signature, every module function as a function, and no
docstring makes reStructuredText report a problem. Sphinx runs in a child
interpreter and builds into a folder of the test's own."""
import importlib
import inspect
import json
import os
import subprocess

import pytest

from test_help_texts import MODULES, own_classes, own_functions

# every test here reads what a child interpreter made
pytestmark = pytest.mark.slow

HERE = os.path.dirname(os.path.abspath(__file__))

BUILD = """
import io, json, os, sys
sys.path[:0] = [{here!r}]
import import_paths
import_paths.use_repository()
from sphinx import addnodes
from sphinx.application import Sphinx
from sphinx.util.console import nocolor

source = {source!r}
with open(os.path.join(source, "conf.py"), "w") as conf:
    conf.write('extensions = ["sphinx.ext.autodoc"]\\n')
with open(os.path.join(source, "index.rst"), "w") as index:
    index.write("API\\n===\\n\\n" + "".join(
        ".. automodule:: %s\\n   :members:\\n   :undoc-members:\\n\\n" % m for m in {modules!r}))
nocolor()
warnings = io.StringIO()
app = Sphinx(source, source, os.path.join(source, "_build"), os.path.join(source, "_doctrees"), "text",
             status=None, warning=warnings, freshenv=True)
app.build()
documented = {{}}
for desc in app.env.get_doctree("index").findall(addnodes.desc):
    for signature in (n for n in desc.children if isinstance(n, addnodes.desc_signature)):
        parameters = signature.next_node(addnodes.desc_parameterlist)
        documented[signature["module"] + "." + signature["fullname"]] = (
            desc["objtype"], parameters.astext() if parameters is not None else None)
print(json.dumps({{"warnings": warnings.getvalue().splitlines(), "documented": documented}}))
"""


@pytest.fixture(scope="module")
def autodoc(tmp_path_factory):
    """{"warnings": [...], "documented": {dotted name: (object type, parameter list)}} of one build."""
    source = str(tmp_path_factory.mktemp("api"))
    done = subprocess.run(["/usr/bin/python3", "-c", BUILD.format(here=HERE, source=source, modules=MODULES)],
                          capture_output=True, text=True, cwd=source, timeout=300,
                          env=dict(os.environ, QT_API="pyqt5", QT_QPA_PLATFORM="offscreen"))
    assert done.returncode == 0, done.stderr[-3000:]
    return json.loads(done.stdout.splitlines()[-1])


def expected(path):
    """(dotted name, object type, parameter list as it should be shown) of
    each public method of the module's classes and each function."""
    module = importlib.import_module(path)
    for name, value in own_functions(module):
        yield f"{path}.{name}", "function", str(inspect.signature(value))
    for cls in own_classes(module):
        if cls.__module__ != path:
            continue  # the scene node the graphics library derives from a visual
        for name, value in vars(cls).items():
            if name.startswith("_") or not callable(value) or inspect.isclass(value):
                continue
            signature = inspect.signature(getattr(cls, name))
            if not isinstance(value, staticmethod):  # shown without `self`, as a method's call takes it
                signature = signature.replace(parameters=list(signature.parameters.values())[1:])
            yield f"{path}.{cls.__name__}.{name}", "method", str(signature)


@pytest.mark.parametrize("path", MODULES)
def test_every_method_is_documented_as_a_method_with_its_signature(autodoc, path):
    wanted = list(expected(path))
    assert wanted
    shown = {name: tuple(autodoc["documented"].get(name, (None, None))) for name, _, _ in wanted}
    assert shown == {name: (kind, parameters) for name, kind, parameters in wanted}


def test_no_docstring_is_faulty_rest(autodoc):
    assert autodoc["warnings"] == []
