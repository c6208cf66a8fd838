"""Hostile input, module by module: no call kills the interpreter, and a
call that raises leaves its object and visuals as they were (tables in
hostile_cases, each run in a child interpreter)."""
import pytest

from hostile_support import run_table, state

MODULES = ["survey", "cube", "slabpicture", "slabsheet", "boxframe", "bartender", "visual", "point", "surface",
           "label"]


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.slow
def test_hostile_calls_raise_cleanly_or_succeed(module):
    assert run_table(module) == []


@pytest.mark.parametrize("table", ["memory", "doors"])
@pytest.mark.slow
def test_faults_of_a_kind_raise_cleanly(table):
    """Copies that cannot be allocated, and doors: values native code converts
    or a visual would take but never draw."""
    assert run_table(table) == []


@pytest.mark.parametrize("make, edit", [
    ("cube", lambda c: c.slabpicture["iline"]["viewer"].transform.translate((1, 0, 0))),
    ("cube", lambda c: c.slabpicture["xline"]["viewer"].set_data(c.slabpicture["xline"]["viewer"]._data * 2)),
    ("cube", lambda c: c.cage["viewer"].set_data(pos=c.cage["viewer"]._pos + 1)),
    ("points", lambda p: p.vs3d["viewer"].easy_update(pos=p.vertexes["xyz"][:2].astype("f4"))),
    ("labels", lambda lab: setattr(lab.vs3d["viewer"], "text", ["x", "y", "z", "w"])),
    ("surface", lambda s: s.vs3d["viewer"].mesh_data.set_vertices(s.vs3d["viewer"].mesh_data.get_vertices() + 1)),
])
def test_the_compared_state_holds_what_the_visuals_show(make, edit):
    import hostile_cases
    obj = getattr(hostile_cases, make)()
    before = state(obj)
    edit(obj)
    assert state(obj) != before
