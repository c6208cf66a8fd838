"""The methods of every class read as methods to the tools a host developer
uses: inspect.signature gives their parameters (`self` first, positional),
__name__, __qualname__ and __module__ name them where they are defined, and
help() lists each under the class's methods with that signature. On an
instance a method is a bound method; a subclass's override is what the
object's own calls reach. A method taken from its class, and a module's
function, copies and pickles as itself, as a builtin function does."""
import copy
import importlib
import inspect
import pickle
import pydoc
import weakref

import numpy as np
import pytest

from korvo_plugins.dezirezo.survey import Survey
from korvo_plugins.ravodov.point import Point
from test_help_texts import MODULES, own_classes

CLASSES = [(path, cls) for path in MODULES for cls in own_classes(importlib.import_module(path))
           if cls.__module__ == path]  # not the scene node the graphics library derives from a visual


def own_methods(cls):
    """(name, function, is static) for each method the class defines itself."""
    for name, value in vars(cls).items():
        if isinstance(value, staticmethod):
            yield name, value.__func__, True
        elif callable(value) and not inspect.isclass(value):
            yield name, value, False


METHODS = [(path, cls, name, function, static)
           for path, cls in CLASSES for name, function, static in own_methods(cls)]

FUNCTIONS = [(f"{path}.{name}", value) for path in MODULES for name, value in vars(importlib.import_module(path)).items()
             if not name.startswith("_") and callable(value) and not inspect.isclass(value)
             and getattr(value, "__module__", None) == path]


@pytest.mark.parametrize("path,cls,name,function,static", METHODS,
                         ids=[f"{m[1].__name__}.{m[2]}" for m in METHODS])
def test_every_method_names_itself_and_its_parameters(path, cls, name, function, static):
    assert (function.__name__, function.__qualname__, function.__module__) == (name, f"{cls.__name__}.{name}", path)
    parameters = list(inspect.signature(getattr(cls, name)).parameters.values())
    if not static:
        assert parameters[0].name == "self" and parameters[0].kind is inspect.Parameter.POSITIONAL_ONLY


def help_sections(cls):
    """{section title: [first line of each entry]} of help(cls) as plain text."""
    sections, title = {}, None
    for line in pydoc.render_doc(cls, renderer=pydoc.plaintext).splitlines():
        if not line.startswith(" |  ") or line.startswith(" |   ") or line == " |  ":
            continue
        text = line[len(" |  "):]
        if text.endswith(":"):
            title = text[:-1]
            sections[title] = []
        elif title is not None:
            sections[title].append(text)
    return sections


@pytest.mark.parametrize("path,cls", CLASSES, ids=[c[1].__name__ for c in CLASSES])
def test_help_lists_every_method_with_its_signature(path, cls):
    sections = help_sections(cls)
    for name, function, static in own_methods(cls):
        section = "Static methods defined here" if static else "Methods defined here"
        assert f"{name}{inspect.signature(function)}" in sections.get(section, []), (name, section)


# ------------------------------------------------- methods on an instance

def test_a_method_of_an_instance_shows_its_parameters_after_self():
    assert str(inspect.signature(Survey("s").set_database)) == "(file=None)"


def test_a_method_of_an_instance_is_a_bound_method():
    survey = Survey("s")
    method = survey.set_database
    assert inspect.ismethod(method) and method.__self__ is survey and method.__func__ is Survey.set_database
    held = weakref.WeakMethod(method)
    assert held() == method
    del survey, method
    assert held() is None


def test_bound_methods_and_objects_pickle_and_copy_as_before():
    survey = Survey("s")
    survey.set_database("project.db")
    restored = pickle.loads(pickle.dumps(survey.set_database))
    assert restored.__self__.db_sqlite_file == "project.db"
    p = Point("p")
    p.set_vertexes(np.ones((2, 3)))
    copies = copy.copy(p), copy.deepcopy(p)
    assert [(type(c), c.name, c.vertexes["xyz"]) for c in copies] == [(Point, "p", None)] * 2


def test_a_subclass_override_is_what_the_objects_own_calls_reach():
    seen = []

    class Tracked(Point):
        def __init__(self, name=None):
            Point.__init__(self, name=name)
            seen.append("init")

        def update_vs3d(self, **kwargs):
            seen.append(sorted(kwargs))
            Point.update_vs3d(self, **kwargs)

    tracked = Tracked("t")
    tracked.set_vertexes(np.zeros((2, 3)))
    tracked.make_vs3d()
    tracked.translate_xyz(ax=1.0)
    assert seen == ["init", ["pos"]]
    np.testing.assert_array_equal(tracked.vs3d["viewer"]._data["a_position"][:, 0], 1.0)


# ------------------------------------------------- copies and pickles

TAKEN = [(f"{cls.__name__}.{name}", getattr(cls, name)) for _, cls, name, _, _ in METHODS] + FUNCTIONS


@pytest.mark.parametrize("taken", [t[1] for t in TAKEN], ids=[t[0] for t in TAKEN])
def test_a_method_taken_from_its_class_copies_and_pickles_as_itself(taken):
    assert copy.copy(taken) is taken
    assert copy.deepcopy(taken) is taken
    assert pickle.loads(pickle.dumps(taken)) is taken


def test_a_table_of_callbacks_deep_copies_and_pickles():
    from korvo_plugins.ravodov.point import ray_tracing_method
    from korvo_plugins.vevoza.bartender import cube_prop_line
    survey = Survey("s")
    table = {"open": Survey.set_database, "inside": ray_tracing_method, "line": cube_prop_line,
             "make": Point.__init__, "style": Point.get_tuple_atom}
    for copied in (copy.deepcopy(table), pickle.loads(pickle.dumps(table))):
        assert copied == table and all(copied[k] is table[k] for k in table)
    copied["open"](survey, "project.db")
    assert survey.db_sqlite_file == "project.db"
