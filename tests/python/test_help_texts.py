"""help() explains every module, class, public method and property: each
carries a text beyond the bare signature line the binding writes."""
import importlib
import inspect
import re

import pytest

MODULES = [
    "korvo_plugins.vevoza.cube",
    "korvo_plugins.ravodov.point",
    "korvo_plugins.zedirid.label",
]

# Names whose text is fixed as none at all.
EXEMPT = {
    "korvo_plugins.zedirid.label.Label",
}

# "name(self: object, x: object = 0) -> object", as pybind11 opens a docstring.
SIGNATURE = re.compile(r"^\s*\w+\(.*\)( -> .*)?$")


def help_text(obj):
    """The docstring without the signature lines the binding puts first."""
    doc = obj.__doc__ or ""
    lines = doc.splitlines()
    while lines and (SIGNATURE.match(lines[0]) or not lines[0].strip()):
        lines.pop(0)
    return "\n".join(lines).strip()


def own_members(module):
    """(qualified name, object) of the module, of what it defines and of
    each such class's own public methods and properties."""
    name = module.__name__
    yield name, module
    for attr, value in sorted(vars(module).items()):
        if attr.startswith("_") or getattr(value, "__module__", None) != name:
            continue
        if not (inspect.isclass(value) or callable(value)):
            continue
        yield f"{name}.{attr}", value
        if inspect.isclass(value):
            for member, item in sorted(vars(value).items()):
                if member.startswith("_"):
                    continue
                if callable(item) or isinstance(item, (property, staticmethod, classmethod)):
                    yield f"{name}.{attr}.{member}", getattr(value, member)


def all_members():
    out = []
    for path in MODULES:
        out.extend(own_members(importlib.import_module(path)))
    return out


MEMBERS = all_members()


def test_walk_reaches_methods_and_properties():
    names = {name for name, _ in MEMBERS}
    assert len(names) == len(MEMBERS) and len(names) > 3 * len(MODULES)
    for path in MODULES:
        assert path in names


@pytest.mark.parametrize("name,obj", [m for m in MEMBERS if m[0] not in EXEMPT],
                         ids=[m[0] for m in MEMBERS if m[0] not in EXEMPT])
def test_help_explains(name, obj):
    assert help_text(obj), f"{name} has no help text"


@pytest.mark.parametrize("name", sorted(EXEMPT))
def test_exempt_stay_without_text(name):
    assert dict(MEMBERS)[name].__doc__ is None
