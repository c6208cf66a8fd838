"""Hostile input, module by module: no call kills the interpreter, and a
call that raises leaves its object and visuals as they were (tables in
hostile_cases, each run in a child interpreter)."""
import pytest

from hostile_support import run_table

MODULES = ["survey", "cube", "slabpicture", "slabsheet", "boxframe", "bartender", "visual", "point", "surface",
           "label"]


@pytest.mark.parametrize("module", MODULES)
def test_hostile_calls_raise_cleanly_or_succeed(module):
    assert run_table(module) == []
