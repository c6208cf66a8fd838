"""The methods of every class read as methods to the tools a host developer
uses: inspect.signature gives their parameters (`self` first, positional),
__name__, __qualname__ and __module__ name them where they are defined, and
help() lists each under the class's methods with that signature. On an
instance a method is a bound method; a subclass's override is what the
object's own calls reach. A method taken from its class binds
wherever it is put back (in a subclass's body, on its class again), and it
copies and pickles as itself, as a module's function does."""
import copy
import importlib
import inspect
import pickle
import pydoc
import sys
import typing
import weakref
from types import SimpleNamespace

import numpy as np
import pytest

from korvo_plugins.dezirezo.survey import Survey
from korvo_plugins.ravodov.point import Point
from korvo_plugins.zedirid.label import Label
from test_help_texts import MODULES, own_classes, own_functions

CLASSES = [(path, cls) for path in MODULES for cls in own_classes(importlib.import_module(path))
           if cls.__module__ == path]  # not the scene node the graphics library derives from a visual


def own_methods(cls):
    """(name, the method as tools see it on the class, is static) for each
    method the class defines itself."""
    for name, value in vars(cls).items():
        if isinstance(value, staticmethod) or (callable(value) and not inspect.isclass(value)):
            yield name, getattr(cls, name), isinstance(value, staticmethod)


METHODS = [(path, cls, name, function, static)
           for path, cls in CLASSES for name, function, static in own_methods(cls)]

FUNCTIONS = [(f"{path}.{name}", value)
             for path in MODULES for name, value in own_functions(importlib.import_module(path))]


@pytest.mark.parametrize("path,cls,name,function,static", METHODS,
                         ids=[f"{m[1].__name__}.{m[2]}" for m in METHODS])
def test_every_method_names_itself_and_its_parameters(path, cls, name, function, static):
    assert (function.__name__, function.__qualname__, function.__module__) == (name, f"{cls.__name__}.{name}", path)
    parameters = list(inspect.signature(getattr(cls, name)).parameters.values())
    if not static:
        assert parameters[0].name == "self" and parameters[0].kind is inspect.Parameter.POSITIONAL_ONLY


# every property's getter and setter
ACCESSORS = [(cls, name, accessor) for _, cls in CLASSES for name, value in vars(cls).items()
             if isinstance(value, property) for accessor in (value.fget, value.fset) if accessor is not None]


@pytest.mark.parametrize("cls,name,accessor", ACCESSORS,
                         ids=[f"{a[0].__name__}.{a[1]}.{i}" for i, a in enumerate(ACCESSORS)])
def test_a_property_accessor_names_its_class(cls, name, accessor):
    assert (accessor.__name__, accessor.__qualname__) == (name, f"{cls.__name__}.{name}")


# what typing reads of a callable: none is annotated, as of builtins
TYPED = ([(f"{cls.__name__}.{name}", function) for _, cls, name, function, _ in METHODS]
         + [("Survey().set_database", Survey("s").set_database)] + FUNCTIONS
         + [(f"{cls.__name__}.{name} accessor", accessor) for cls, name, accessor in ACCESSORS])


@pytest.mark.parametrize("function", [t[1] for t in TYPED], ids=[t[0] for t in TYPED])
def test_typing_reads_the_hints_of_every_callable(function):
    assert typing.get_type_hints(function) == {}


def unwrapped_signatures(lines):
    """help()'s lines with each signature it wraps, one parameter a line
    between "name(" and ")" (Python 3.13 on), back on one line as
    inspect.signature writes it."""
    lines = iter(lines)
    for line in lines:
        if line.startswith(" |  ") and not line.startswith(" |   ") and line.endswith("("):
            parameters = []
            for inner in lines:
                if inner.startswith(" |  )"):
                    break
                parameters.append(inner.strip(" |").rstrip(","))
            line = line + ", ".join(parameters) + inner[len(" |  "):]
        yield line


def help_sections(cls):
    """{section title: [first line of each entry]} of help(cls) as plain text."""
    sections, title = {}, None
    for line in unwrapped_signatures(pydoc.render_doc(cls, renderer=pydoc.plaintext).splitlines()):
        if not line.startswith(" |  ") or line.startswith(" |   ") or line == " |  ":
            continue
        text = line[len(" |  "):]
        if text.endswith(":"):
            title = text[:-1]
            sections[title] = []
        elif title is not None:
            sections[title].append(text)
    return sections


@pytest.mark.parametrize("wrapped, one_line", [
    ([" |  f(", " |      self,", " |      /,", " |      a=None", " |  ) -> None"], " |  f(self, /, a=None) -> None"),
    ([" |  g(", " |      b=(1, 2)", " |  )", " |      text"], " |  g(b=(1, 2))"),
    ([" |  h(self, /)"], " |  h(self, /)"),
])
def test_wrapped_help_signatures_read_as_one_line(wrapped, one_line):
    assert next(unwrapped_signatures(wrapped)) == one_line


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


@pytest.mark.parametrize("taken", [Point.__init__, Survey.set_database], ids=["special", "plain"])
def test_a_method_taken_from_its_class_can_be_held_weakly(taken):
    assert weakref.ref(taken)() is taken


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

# each method as tools take it from its class, one inherited by a subclass, and the module functions
TAKEN = ([(f"{cls.__name__}.{name}", function) for _, cls, name, function, _ in METHODS]
         + [("Label.set_vertexes", Label.set_vertexes)] + FUNCTIONS)


def rebuilt(taken):
    """`taken` rebuilt as copy and pickle rebuild what they do not hold as
    atomic: from its reduction, or by its name in its module."""
    reduced = taken.__reduce_ex__(pickle.HIGHEST_PROTOCOL)
    if isinstance(reduced, str):
        return getattr(sys.modules[taken.__module__], reduced)
    return reduced[0](*reduced[1])


@pytest.mark.parametrize("taken", [t[1] for t in TAKEN], ids=[t[0] for t in TAKEN])
def test_a_method_taken_from_its_class_copies_and_pickles_as_itself(taken):
    assert rebuilt(taken) is taken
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


# ------------------------------------------------- methods put back on a class

# (class the method is taken from, its name, class of the object called, its constructor's arguments,
#  the call's arguments, what the call leaves)
PUT_BACK = [
    pytest.param(Survey, "set_database", Survey, ("s",), ("x.db",), lambda s: s.db_sqlite_file == "x.db",
                 id="Survey.set_database"),
    pytest.param(Label.__base__, "set_vertexes", Label, ("l",), (np.ones((2, 3)),),  # its Point, as it loads it
                 lambda p: p.vertexes["xyz"].shape == (2, 3), id="Point.set_vertexes of a Label"),
    pytest.param(Point, "__init__", Point, ("p",), ("again",), lambda p: p.name == "again", id="Point.__init__"),
]


@pytest.mark.parametrize("owner,name,kind,made,args,done", PUT_BACK)
def test_a_method_taken_from_its_class_binds_in_a_subclass_body(owner, name, kind, made, args, done):
    class Sub(kind):
        again = getattr(owner, name)

    obj = Sub(*made)
    obj.again(*args)
    assert done(obj)


@pytest.mark.parametrize("owner,name,kind,made,args,done", PUT_BACK)
def test_a_method_saved_and_put_back_on_its_class_binds_as_before(owner, name, kind, made, args, done):
    held, saved, seen = vars(owner)[name], getattr(owner, name), []

    def wrapper(self, *a, **k):
        seen.append(type(self))
        return saved(self, *a, **k)

    try:
        setattr(owner, name, wrapper)
        wrapped = kind(*made)
        getattr(wrapped, name)(*args)
        setattr(owner, name, saved)
        restored = kind(*made)
        getattr(restored, name)(*args)
    finally:
        setattr(owner, name, held)  # the class as it was, whatever the calls did
    assert kind in seen and done(wrapped) and done(restored)


# ------------------------------------------------- callables made for one use

def test_a_slot_the_modules_make_can_be_held_weakly(monkeypatch):
    from korvo_plugins.vevoza import bartender
    slots = []

    class Dialog:
        def __init__(self, treebase):
            self.sig_start = SimpleNamespace(connect=slots.append)

        def show(self):
            pass

    monkeypatch.setattr(bartender, "ExportSegyDialog", Dialog)
    bartender.Bartender(None).export_segy()
    slot = slots.pop()
    held = weakref.ref(slot)
    assert held() is slot and slot.__name__ == "export_segy_manager"
    del slot
    assert held() is None
