"""A call that runs out of memory ends in MemoryError, or in the error the
call raises of its own accord, never in a RuntimeError or SystemError of
the glue. Every allocation the modules make themselves (a call of the
interpreter's C API straight from their code) fails in turn, one per run of
the call on a fresh object, in a child interpreter: an error the
interpreter could not make, a tuple of call arguments, a traceback that is
not there, an undo run while the failure is pending. A call that does not
bind (a keyword it does not take, one given twice, a missing or extra
argument) is refused with a TypeError, unless an allocation failed: then
that is a MemoryError too. A call that puts back what it changed when it
fails puts it back as well when memory ran out for C++ as for Python: an
undo allocates nothing before it runs."""
import pytest

from child_support import FAILING_ALLOCATOR, child

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

SWEEP = FAILING_ALLOCATOR + """
from types import SimpleNamespace
OWN = ()
REFUSED = ()  # the error of a call that does not bind, when no allocation failed
check = lambda target, raised: None  # that the call left `target` whole
{case}
HELD = []

def empty_free_lists():
    # small tuples, dicts and lists come from the interpreter's free lists: empty them, so that the call
    # allocates its own
    HELD.clear()
    HELD.extend(tuple([None] * k) for k in range(1, 9) for _ in range(2100))
    HELD.extend(dict() for _ in range(100))
    HELD.extend([] for _ in range(100))

assert failing.install(), "the interpreter's code was not found"
for n in range(100_000):
    target = fresh()
    empty_free_lists()
    try:
        failing.call_failing(n, 2, lambda: call(target))
        raised = None
    except BaseException as exc:
        raised = exc
    check(target, raised)
    if isinstance(raised, MemoryError):
        assert failing.failed(), ("MemoryError with no allocation failed", n)
    elif isinstance(raised, REFUSED):
        assert not failing.failed(), ("allocation %d failed, yet %r" % (n, raised))
    elif raised is not None and not isinstance(raised, OWN):
        raise AssertionError("allocation %d: %r" % (n, raised))
    if not failing.failed():
        assert isinstance(raised, REFUSED) or not REFUSED, ("not refused", raised)
        break
assert n > 0, "no allocation failed"
"""

CASES = {
    "Cage.query_in_3d": """
from korvo_plugins.vevoza.boxframe import Cage
OWN = NotImplementedError
fresh = Cage
call = lambda cage: cage.query_in_3d(None, None)
""",
    "SlabPicture.query_in_3d": """
from cube_fixtures import make_cube
from display_fakes import ScriptedCanvas, block_of
def fresh():
    cube = make_cube()
    cube.make_image_3d("iline")
    return cube.slabpicture["iline"]["viewer"]
call = lambda p: p.query_in_3d(ScriptedCanvas(p, block_of([0] * 12 + [8] + [0] * 12)), SimpleNamespace(pos=(40, 30)))
""",
    "Cube.write_ost_parms": """
from cube_fixtures import make_cube
fresh = make_cube
call = lambda cube: cube.write_ost_parms(os.path.join(FOLDER, "c.bin"))
""",
    "Bartender.export_parms_worker": """
from cube_fixtures import make_cube
from korvo.widgets.data_tree_base import DataTreeBase
from korvo_plugins.vevoza.bartender import Bartender
def fresh():
    tree = DataTreeBase()
    tree.add_data_object(make_cube())
    return Bartender(tree)
call = lambda bt: bt.export_parms_worker("cube", "vel", os.path.join(FOLDER, "c.parms"))
""",
    # an error the interpreter sets unmade (a KeyError of a dict), raised through pybind11's own lookup
    "Bartender.export_parms_worker of no cube": """
from korvo.widgets.data_tree_base import DataTreeBase
from korvo_plugins.vevoza.bartender import Bartender
OWN = KeyError
fresh = lambda: Bartender(DataTreeBase())
call = lambda bt: bt.export_parms_worker("nowhere", "vel", os.path.join(FOLDER, "c.parms"))
""",
    # a count beyond the interpreter's cached small ints: the range of the jobs' inlines is made anew
    "Bartender.mask_by_gsurf_worker of 300 inlines": """
from bartender_support import cube_from_vidx, cube_vidx, make_gsurface, make_tree
from gsurface_support import sidx
from survey_support import make_survey
from korvo_plugins.vevoza import bartender
from korvo_plugins.vevoza.bartender import Bartender
OWN = ValueError
bartender.Parallel = lambda n_jobs: lambda jobs: []  # runs no job: the mask of no inline is refused
SURVEY = make_survey()
def fresh():
    cube = cube_from_vidx(SURVEY, vidx=cube_vidx(il=(110, 2, 300), xl=(320, 3, 2), dp=(0.0, 5.0, 3)))
    mid = make_gsurface(SURVEY, "mid", 7.0, {}, record=sidx(il_amnt=300, xl_amnt=2))
    return Bartender(make_tree(SURVEY, cube, mid))
call = lambda bt: bt.mask_by_gsurf_worker("cube", "mid", "below", 2)
""",
    # an undo that puts several visuals back, one after another
    "Markers.query_in_3d": """
from korvo_plugins.ravodov.point import Point
def fresh():
    p = Point("wells")
    p.set_vertexes(np.array([[0, 0, -1], [10, 0, -1], [5, 5, -1]], np.float32))
    p.make_vs3d()
    p.make_vs3d("other")
    return p.vs3d["viewer"]
def render(region, bgcolor=None):
    return np.zeros((region[2], region[3], 4), np.uint8)
CANVAS = SimpleNamespace(render=render,
                         transforms=SimpleNamespace(canvas_transform=SimpleNamespace(map=lambda p: (p[0], p[1], 0, 1))))
call = lambda markers: markers.query_in_3d(CANVAS, SimpleNamespace(pos=(5, 5)))
""",
    # calls that take *args or **kwargs
    "Point.update_vs3d(**kwargs)": """
from korvo_plugins.ravodov.point import Point
fresh = lambda: Point("p")
call = lambda p: p.update_vs3d(face_color="red", size=3)
""",
    # (a controller without its tree: the call ends in the modules' own code)
    "Bartender.copy_property_worker(*args)": """
from korvo_plugins.vevoza.bartender import Bartender
OWN = AttributeError
def fresh():
    bt = Bartender(None)
    del bt.treebase
    return bt
call = lambda bt: bt.copy_property_worker("nowhere", "vel", "other", "new")
""",
}

# calls that do not bind, with arguments whose repr in the refusal is made anew: (the object's class, where
# it is found, the call)
REFUSED_CALLS = {
    "a keyword it does not take": ("Survey", "dezirezo.survey", "lambda s: s.set_database(fil='x.db')"),
    "a keyword given twice": ("Survey", "dezirezo.survey", "lambda s: s.set_database('x.db', file='y.db')"),
    "an extra argument": ("Survey", "dezirezo.survey", "lambda s: s.set_database('x.db', 12345678901234567890)"),
    "a missing argument": ("Bartender", "vevoza.bartender", "lambda bt: bt.object_flip_depth_worker()"),
    "a keyword *args does not take": ("Bartender", "vevoza.bartender",
                                      "lambda bt: bt.copy_property_worker('a', name='b')"),
    "a keyword given twice, with **kwargs": ("Cage", "vevoza.boxframe", "lambda c: c.__init__(True, use_rgb='c')"),
}
CASES.update({f"refused: {what}": """
from korvo_plugins.%s import %s
REFUSED = TypeError
fresh = lambda: %s(None) if %r == "Bartender" else %s()
call = %s
""" % (module, cls, cls, cls, cls, call) for what, (cls, module, call) in REFUSED_CALLS.items()})


# calls that put back what they changed when they fail, with a `check` that they did
UNDONE = {
    # a save whose store call fails leaves nothing pending: the store's last save stands
    "Point.save_to_sqlite": """
from korvo_plugins.ravodov.point import Point
from store_support import RecordingStore
class BracketStore(RecordingStore):
    saved, open = "before", None
    def begin_save(self, name):
        self.open = []
        return name
    def end_save(self, token):
        self.saved, self.open = self.open, None
    def undo_save(self, token):
        self.open = None
    def __getattr__(self, op):
        call = RecordingStore.__getattr__(self, op)
        return lambda *args, **kwargs: (self.open.append(op), call(*args, **kwargs))[1]
def fresh():
    p = Point("wells")
    p.set_vertexes(np.array([[0, 0, -1], [10, 0, -1]], np.float32))
    p.db_sqlite = BracketStore()
    return p
call = lambda p: p.save_to_sqlite()
def check(p, raised):
    # whole or absent: an end_save that could not be called leaves the whole save pending
    if raised is not None:
        store = p.db_sqlite
        assert (store.open, store.saved) in ((None, "before"), (None, WHOLE), (WHOLE, "before")), (raised, store.open)
WHOLE = fresh()
WHOLE.save_to_sqlite()
WHOLE = WHOLE.db_sqlite.saved
""",
    # a cube built again keeps its index when its builder refuses the new property
    "Cube.make_from_vidx": """
from cube_fixtures import make_cube, make_vidx, ramp
from korvo_plugins.vevoza.cube import Cube
import functools
OWN = TypeError
class Refusing(Cube):
    # int refuses the keyword `array`: a refusal that runs no Python frame (3.11 takes no memory for a
    # frame for a SystemError)
    add_property = functools.partial(int)
VIDX = make_vidx(il=(100, 2, 3), xl=(10, 1, 4), dp=(100, 4, 5))
def fresh():
    cube = make_cube(props=(), sections=False, cls=Refusing)
    cube.before = cube.dict_vidx
    return cube
call = lambda cube: cube.make_from_vidx(VIDX, cube.survey, ramp(VIDX))
def check(cube, raised):
    assert cube.dict_vidx is cube.before, repr(raised)
""",
    # every visual gets its own colours back, but for one whose own putting back failed
    "Markers.query_in_3d": CASES["Markers.query_in_3d"] + """
def fresh():
    p = Point("wells")
    p.set_vertexes(np.array([[0, 0, -1], [10, 0, -1], [5, 5, -1]], np.float32))
    p.make_vs3d()
    p.make_vs3d("other")
    p.before = {n: v._data["a_bg_color"].copy() for n, v in p.vs3d.items()}
    return p.vs3d["viewer"]
def check(markers, raised):
    owner = markers.host_dob
    changed = [n for n, v in owner.vs3d.items() if not np.array_equal(v._data["a_bg_color"], owner.before[n])]
    assert len(changed) <= (raised is not None), (raised, changed)
""",
    # the properties in their order and the current property, as they were
    **{f"Cube.{call}": """
from cube_fixtures import make_cube
from store_support import RecordingStore
from korvo_plugins.vevoza.cube import Cube
class Stored(Cube):
    def open_sqlite(self):
        self.db_sqlite = RecordingStore()
    def close_sqlite(self):
        pass
def fresh():
    cube = make_cube(props=("vel", "den"), cls=Stored)
    cube.before = list(cube.prop.items()), cube.current_property
    return cube
call = lambda cube: cube.%s
def check(cube, raised):
    records, current = cube.before
    if raised is not None:
        assert list(cube.prop) == [name for name, _ in records], (raised, list(cube.prop))
        assert all(cube.prop[name] is record for name, record in records) and cube.current_property == current, raised
""" % call for call in ("rename_property('vel', 'speed')", "remove_property('vel')")},
    # the records, origins, cage corners, range, trace lists and the visuals' places, as they were
    "Cube.translate_xyz": """
from cube_fixtures import make_cube
def fresh():
    cube = make_cube()
    cube.make_image_3d("iline")
    cube.get_traces_ln()
    cube.before = state(cube)
    return cube
def state(cube):
    records = [cube.dict_vidx, cube.dict_vxyz, cube.dict_parm, cube.section_number, getattr(cube, "origin_xyz", None),
               getattr(cube, "origin_ln", None), getattr(cube, "origin_xy", None), cube.vertexes, cube.xyz_range]
    places = [np.array(v.transform.matrix) for v in cube.slabpicture["iline"].values()]
    return repr(records), getattr(cube, "traces_ln", None), places
call = lambda cube: cube.translate_xyz(25.0, -12.5, 8.0)
def check(cube, raised):
    if raised is not None:
        records, traces, places = state(cube)
        assert records == cube.before[0] and traces is cube.before[1], raised
        assert all(np.allclose(a, b) for a, b in zip(places, cube.before[2])), (raised, places)
""",
}


@pytest.mark.parametrize("case", CASES)
def test_a_call_out_of_memory_raises_memory_error(case, failing_allocator, tmp_path):
    status, err = child(SWEEP.format(helper=failing_allocator, case=CASES[case]), tmp_path)
    assert status == 0, err[-3000:]


@pytest.mark.parametrize("case", UNDONE)
def test_an_undo_runs_when_memory_ran_out_for_cpp_too(case, failing_allocator, failing_new, tmp_path):
    status, err = child(SWEEP.format(helper=failing_allocator, case=UNDONE[case]), tmp_path, LD_PRELOAD=failing_new)
    assert status == 0, err[-3000:]


# calls that expect an error of their own (an attribute a cube does not have yet) where an allocation fails
EXPECTING = {
    "Cube.get_traces_ln": """
from cube_fixtures import make_cube
fresh = make_cube
call = lambda cube: cube.get_traces_ln()
""",
    "Cube.get_traces_xy": """
from cube_fixtures import make_cube
fresh = make_cube
call = lambda cube: cube.get_traces_xy()
""",
    "Cube.make_traces_xy": """
from cube_fixtures import make_cube
fresh = make_cube
call = lambda cube: cube.make_traces_xy()
""",
    "Cube.write_segy": """
from cube_fixtures import make_cube
fresh = make_cube
call = lambda cube: cube.write_segy(os.path.join(FOLDER, "c.sgy"), "vel")
""",
}


@pytest.mark.parametrize("case", EXPECTING)
def test_memory_running_out_while_an_error_is_expected_is_a_memory_error(case, failing_allocator, failing_new,
                                                                         tmp_path):
    status, err = child(SWEEP.format(helper=failing_allocator, case=EXPECTING[case]), tmp_path, LD_PRELOAD=failing_new)
    assert status == 0, err[-3000:]


@pytest.mark.parametrize("case", EXPECTING)
def test_memory_running_out_while_an_error_is_expected_is_never_dropped(case, failing_allocator, failing_new,
                                                                        tmp_path):
    # a MemoryError the interpreter could only print ("Exception ignored in ...") and drop is one the call lost
    status, err = child(SWEEP.format(helper=failing_allocator, case=EXPECTING[case]), tmp_path, LD_PRELOAD=failing_new)
    assert status == 0 and "Exception ignored" not in err, err[-3000:]
