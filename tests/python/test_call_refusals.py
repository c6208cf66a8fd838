"""A call that does not bind is refused in the interpreter's own words:
every method, static method, module function and property accessor says
what a Python function of the same signature says for the same call (an
unexpected keyword, one given twice, a parameter taken by position only
given by keyword, too many positionals, missing arguments), naming itself
and the argument, and showing no value of the call. A value refused by the
modules' own checks is shown as a short, cut repr beside the name of its
parameter."""
import importlib
import inspect

import numpy as np
import pytest

from cube_fixtures import make_cube
from korvo_plugins.dezirezo.survey import Survey
from korvo_plugins.ravodov.visual import Markers
from test_help_texts import MODULES, own_classes, own_functions


def functions():
    """(qualified name, function) of every callable the modules define."""
    for path in MODULES:
        module = importlib.import_module(path)
        for name, function in own_functions(module):
            yield f"{path}.{name}", function
        for cls in own_classes(module):
            if cls.__module__ != path:
                continue
            for name, value in vars(cls).items():
                if isinstance(value, property):
                    for accessor in (value.fget, value.fset):
                        if accessor is not None:
                            yield f"{cls.__name__}.{name}.{accessor.__name__}", accessor
                elif isinstance(value, staticmethod) or (callable(value) and not inspect.isclass(value)):
                    yield f"{cls.__name__}.{name}", getattr(cls, name)


FUNCTIONS = dict(functions())


def python_twin(function):
    """A Python function of `function`'s signature (defaults None) and
    qualified name, whose refusals are the interpreter's."""
    parameters = [p.replace(default=None) if p.default is not p.empty else p
                  for p in inspect.signature(function).parameters.values()]
    source = "def twin{}: pass".format(inspect.Signature(parameters))
    space = {}
    exec(source, space)
    twin = space["twin"]
    twin.__qualname__ = function.__qualname__
    return twin


def call_shapes(function):
    """(args, kwargs) of calls that a function of this signature may refuse."""
    parameters = list(inspect.signature(function).parameters.values())
    kind = inspect.Parameter
    by_position = [p for p in parameters if p.kind in (kind.POSITIONAL_ONLY, kind.POSITIONAL_OR_KEYWORD)]
    required = [p for p in by_position if p.default is p.empty]
    either = [p for p in by_position if p.kind is kind.POSITIONAL_OR_KEYWORD]
    keyword_only = [p for p in parameters if p.kind is kind.KEYWORD_ONLY]
    only_by_position = [p for p in by_position if p.kind is kind.POSITIONAL_ONLY]
    yield (), {}
    yield (None,) * len(required), {"not_a_parameter": 1}
    yield (None,) * (len(by_position) + 1), {}
    yield (None,) * (len(by_position) + 2), {p.name: None for p in keyword_only[:1]}
    if either:
        yield (None,) * (by_position.index(either[0]) + 1), {either[0].name: None}
    if only_by_position:
        yield (None,) * len(required), {only_by_position[0].name: None}


def twin_refusal(twin, args, kwargs):
    try:
        twin(*args, **kwargs)
    except TypeError as refused:
        return str(refused)
    return None


@pytest.mark.parametrize("function", FUNCTIONS.values(), ids=list(FUNCTIONS))
def test_a_call_that_does_not_bind_is_refused_as_python_refuses_it(function):
    twin = python_twin(function)
    refused = 0
    for args, kwargs in call_shapes(function):
        expected = twin_refusal(twin, args, kwargs)
        if expected is None:
            continue  # it binds: not called here
        with pytest.raises(TypeError) as raised:
            function(*args, **kwargs)
        assert str(raised.value) == expected, (args, kwargs)
        refused += 1
    assert refused


HUGE = list(range(1_000_000))
HUGE_TEXT = "x" * 100_000


def cut(value):
    return repr(value)[:80] + "..."


SHOWN = {
    # a call that does not bind shows none of its values
    "too many positionals": (lambda: Survey("s").set_database(HUGE, HUGE), TypeError,
                             "Survey.set_database() takes from 1 to 2 positional arguments but 3 were given"),
    "a keyword given twice": (lambda: Survey("s").set_database(HUGE, file=HUGE), TypeError,
                              "Survey.set_database() got multiple values for argument 'file'"),
    # a refused value: its parameter, and its repr cut short
    "a number by position": (lambda: make_cube().translate_xyz(HUGE), TypeError,
                             "ax must be a number, not " + cut(HUGE)),
    "a number by keyword": (lambda: make_cube().translate_xyz(0, 0, az=HUGE), TypeError,
                            "az must be a number, not " + cut(HUGE)),
    "an array": (lambda: Markers(pos=np.zeros((3, 3), np.float32)).easy_update(pos=HUGE), TypeError,
                 "pos must be a numpy array of positions, not " + cut(HUGE)),
    "a numbered field": (lambda: Markers(pos=np.zeros((3, 3), np.float32)).easy_update(size=[HUGE_TEXT] * 3),
                         TypeError, "size must hold numbers, not " + cut([HUGE_TEXT] * 3)),
    "a name": (lambda: make_cube().add_property(HUGE_TEXT, array=np.zeros((11, 21, 51), "U1")), TypeError,
               "Property " + cut(HUGE_TEXT) + " must hold numbers, not values of dtype <U1"),
    # a short repr is shown whole
    "a short value": (lambda: make_cube().translate_xyz(0, [1.5]), TypeError, "ay must be a number, not [1.5]"),
}


@pytest.mark.parametrize("call, error, text", SHOWN.values(), ids=list(SHOWN))
def test_a_message_shows_a_short_cut_repr_of_a_value(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text
