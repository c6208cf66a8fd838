"""help() explains every module, class, method and property of the plug-in
modules: each carries a docstring with text beyond the signature line that
pybind11 writes itself. The host fixes a few docstrings as absent (EXEMPT)."""
import importlib
import inspect

import pytest

MODULES = [
    "korvo_plugins.dezirezo.survey",
    "korvo_plugins.vevoza.slabpicture",
    "korvo_plugins.vevoza.slabsheet",
    "korvo_plugins.vevoza.boxframe",
    "korvo_plugins.ravodov.visual",
    "korvo_plugins.vevoza.bartender",
    "korvo_plugins.gogsurf.surface",
    "korvo_plugins.vevoza.cube",
    "korvo_plugins.ravodov.point",
    "korvo_plugins.zedirid.label",
]

# Members whose docstring the host fixes as None, by dotted name.
EXEMPT = {
    "korvo_plugins.gogsurf.surface.Gsurface",
    "korvo_plugins.zedirid.label.Label",
    *(f"korvo_plugins.vevoza.bartender.Bartender.{kind}_manager"
      for kind in ("import_voxet", "import_javaseis", "export_parms", "export_voxet", "export_segy",
                   "export_javaseis")),
}


def own_classes(module):
    """Public classes of `module`: those it defines and those derived from them (a visual's scene node)."""
    defined = [v for n, v in vars(module).items()
               if not n.startswith("_") and inspect.isclass(v) and v.__module__ == module.__name__]
    return [v for n, v in vars(module).items()
            if not n.startswith("_") and inspect.isclass(v) and issubclass(v, tuple(defined))]


def own_functions(module):
    """(name, function) for each public function `module` defines itself."""
    return [(n, v) for n, v in vars(module).items()
            if not n.startswith("_") and callable(v) and not inspect.isclass(v)
            and getattr(v, "__module__", None) == module.__name__]


def documented_members(path):
    """(dotted name, short name, object) for the module, its public classes and functions, and each
    class's own public methods and properties (not its plain class attributes)."""
    module = importlib.import_module(path)
    yield path, path.rsplit(".", 1)[1], module
    for name, value in own_functions(module):
        yield f"{path}.{name}", name, value
    for cls in own_classes(module):
        yield f"{path}.{cls.__name__}", cls.__name__, cls
        for name, value in vars(cls).items():
            if not name.startswith("_") and (callable(value) or isinstance(value, property)):
                yield f"{path}.{cls.__name__}.{name}", name, getattr(cls, name)


def explanation(name, obj):
    """The docstring without the signature line pybind11 puts first."""
    lines = (obj.__doc__ or "").strip().splitlines()
    if lines and lines[0].startswith(f"{name}("):
        lines = lines[1:]
    return "\n".join(lines).strip()


MEMBERS = [m for path in MODULES for m in documented_members(path)]


@pytest.mark.parametrize("dotted,name,obj", MEMBERS, ids=[m[0] for m in MEMBERS])
def test_every_member_explains_itself(dotted, name, obj):
    if dotted in EXEMPT:
        assert obj.__doc__ is None
    else:
        assert explanation(name, obj), f"{dotted} has no docstring beyond its signature"


def test_every_exempt_name_is_a_member():
    assert EXEMPT <= {m[0] for m in MEMBERS}
