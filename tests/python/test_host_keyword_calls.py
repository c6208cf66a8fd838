"""The host's keyword calls of methods, constructors, static methods and
module functions with one allocation failing, for every allocation of the
call in turn: the call raises MemoryError or gives its right result, and
never crashes the interpreter (each case in a child interpreter). Calls
whose work goes through numpy fail only the allocations made inside
PyDict_Copy (where a dispatcher may copy a call's keywords): numpy itself
crashes when some of its own allocations fail. A call that does not bind
is a TypeError that names the function and what is wrong, whatever text a
keyword or a value holds."""
import pytest

from child_support import FAILING_ALLOCATOR, child
from korvo_plugins.dezirezo.survey import Survey

SWEEP = FAILING_ALLOCATOR + """
XYZ = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, -6.0]])
{case}
assert failing.install(), "PyDict_Copy not found"
for n in range(100_000):
    target = fresh()
    try:
        result = failing.call_failing(n, {in_dict_copy}, lambda: call(target))
    except MemoryError:
        assert failing.failed(), ("MemoryError with no allocation failed", n)
        continue
    assert right(target, result), ("wrong result", n)
    if not failing.failed():
        break
assert n > 0 or not {copies}, "no allocation failed"
"""

EVERY = {
    "Survey.set_database(file=)": """
from korvo_plugins.dezirezo.survey import Survey
fresh = lambda: Survey("s")
call = lambda s: s.set_database(file="x.db")
right = lambda s, result: result is None and s.db_sqlite_file == "x.db"
""",
    "Point(name=)": """
from korvo_plugins.ravodov.point import Point
fresh = lambda: None
call = lambda _: Point(name="p")
right = lambda _, p: p.name == "p" and p.vertexes["xyz"] is None
""",
    "Point.get_tuple_atom(atom_style=)": """
from korvo_plugins.ravodov.point import Point
STYLE = {"size": 5, "symbol": "o", "coloring": 1, "colorRGB": (1, 2, 3), "opacity": 200}
fresh = lambda: None
call = lambda _: Point.get_tuple_atom(atom_style=STYLE)
right = lambda _, atom: atom == (5, "o", 1, 1, 2, 3, 200)
""",
    "Label(name=)": """
from korvo_plugins.zedirid.label import Label
fresh = lambda: None
call = lambda _: Label(name="l")
right = lambda _, label: label.name == "l" and label.vertexes["label"] is None
""",
    "Cube(name=)": """
from korvo_plugins.vevoza.cube import Cube
fresh = lambda: None
call = lambda _: Cube(name="c")
right = lambda _, cube: cube.name == "c" and cube.prop == {}
""",
    "Gsurface(name=)": """
from korvo_plugins.gogsurf.surface import Gsurface
fresh = lambda: None
call = lambda _: Gsurface(name="g")
right = lambda _, surface: surface.name == "g"
""",
    "Bartender(treebase=)": """
from korvo_plugins.vevoza.bartender import Bartender
fresh = lambda: object()
call = lambda tree: Bartender(treebase=tree)
right = lambda tree, bartender: bartender.treebase is tree and bartender.workerThreads == []
""",
    "ray_tracing_method(x=, y=, poly=)": """
from korvo_plugins.ravodov.point import ray_tracing_method
SQUARE = [(0, 0), (1, 0), (1, 1), (0, 1)]
fresh = lambda: None
call = lambda _: ray_tracing_method(x=0.5, y=0.2, poly=SQUARE)
right = lambda _, inside: inside is True
""",
}

# Calls whose keywords go through PyDict_Copy (their sweeps must fail
# allocations there), and calls that take them without a copy.
IN_DICT_COPY = {
    "Point.flip_vertexes_negative(vertexes=)": """
from korvo_plugins.ravodov.point import Point
fresh = lambda: XYZ.copy()
call = lambda xyz: Point.flip_vertexes_negative(vertexes=xyz)
right = lambda xyz, result: result is None and (xyz[:, 2] == [-3.0, 6.0]).all()
""",
    "Point.translate_xyz(ax=)": """
from korvo_plugins.ravodov.point import Point
def fresh():
    p = Point("p")
    p.set_vertexes(XYZ.copy())
    p.make_vs3d()
    return p
call = lambda p: p.translate_xyz(ax=1.0, mz=2.0)
right = lambda p, result: (p.vertexes["xyz"] == (XYZ + [1, 0, 0]) * [1, 1, 2]).all()
""",
    "Markers.easy_update(pos=)": """
from korvo_plugins.ravodov.visual import Markers
fresh = lambda: Markers(pos=XYZ.copy())
call = lambda markers: markers.easy_update(pos=XYZ + 1)
right = lambda markers, result: (markers._data["a_position"] == XYZ + 1).all()
""",
    "cube_prop_line(i=, ...)": """
from korvo_plugins.vevoza.bartender import cube_prop_line
GRIDS = dict(depth_arrays=[np.zeros((2, 2)), np.full((2, 2), 10.0)],
             prop_arrays=[np.ones((2, 2)), np.full((2, 2), 2.0)])
fresh = lambda: None
call = lambda _: cube_prop_line(i=0, NXL=2, NDP=3, DP=np.array([0.0, 5.0, 10.0]), **GRIDS)
right = lambda _, line: (line == [[1.0, 1.5, 2.0]] * 2).all()
""",
}

COPIED = {"Point.translate_xyz(ax=)", "Markers.easy_update(pos=)"}

CASES = ([(name, code, 0, 1) for name, code in EVERY.items()]
         + [(name, code, 1, int(name in COPIED)) for name, code in IN_DICT_COPY.items()])


@pytest.mark.parametrize("name,case,in_dict_copy,copies", CASES, ids=[c[0] for c in CASES])
@pytest.mark.slow
def test_a_keyword_call_out_of_memory_raises_memory_error(name, case, in_dict_copy, copies, failing_allocator,
                                                          tmp_path):
    status, err = child(SWEEP.format(helper=failing_allocator, case=case, in_dict_copy=in_dict_copy, copies=copies),
                        tmp_path)
    assert status == 0, err[-3000:]


# ------------------------------------------- a call that does not bind

class LoneSurrogate:
    def __repr__(self):
        return "\udc80"


REFUSED = {"a keyword it does not take": (lambda s: s.set_database(fil=1), "got an unexpected keyword argument 'fil'"),
           "a keyword UTF-8 cannot hold": (lambda s: s.set_database(**{"\udc80": 1}),
                                           "got an unexpected keyword argument '\\udc80'"),
           "a value whose repr UTF-8 cannot hold": (lambda s: s.set_database(LoneSurrogate(), 2),
                                                    "takes from 1 to 2 positional arguments but 3 were given")}


@pytest.mark.parametrize("call,shown", REFUSED.values(), ids=list(REFUSED))
def test_a_call_that_does_not_bind_is_a_type_error_naming_what_is_wrong(call, shown):
    with pytest.raises(TypeError) as refused:
        call(Survey("s"))
    assert str(refused.value) == "Survey.set_database() " + shown
