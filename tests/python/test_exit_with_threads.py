"""The host may end at any moment: a script that exits while threads are
inside methods of the modules ends with its own status (no crash while the
interpreter ends the threads), the exit waits for the calls in flight and
never longer than its bound, a thread that begins a call after that is
parked, and every file being saved loads whole afterwards. Each case runs
in child interpreters, so that a crash is a failed case."""
import re
from datetime import datetime

import numpy as np
import pytest

from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza.cube import Cube
from child_support import Child, child, children
from cube_fixtures import cube_survey, make_vidx, ramp
from store_support import load_as_host

RUNS = 10
EXIT_STATUS = 7
THREADS = 12
# The exit's bound, and the warning logged when it runs out.
EXIT_WAIT = 30.0
BOUND_SPENT = "The exit goes on after {:g} s with calls of korvo_plugins still running".format(EXIT_WAIT)

# What the saving threads write and the checks read back: version v of a
# point set holds XYZ + v and the property "a" all v; of a cube, "vel" is
# ramp(SAVED_VIDX, offset=v).
SAVED_LINES = dict(il=(100, 2, 30), xl=(10, 1, 30), dp=(100, 1, 100))
SAVED = """
from korvo_plugins.ravodov.point import Point
from cube_fixtures import make_cube, make_vidx, ramp
SAVED_VIDX = make_vidx(**{lines!r})
XYZ = np.arange(3 * N, dtype=float).reshape(N, 3)

def saved_object(k):
    # thread k's object on its own file: a point set for k even, a cube for k odd
    if k % 2:
        dob = make_cube(vidx=SAVED_VIDX, name="cube")
    else:
        dob = Point("points")
        dob.set_vertexes(XYZ.copy())
        dob.add_property("a", array=np.zeros(N))
    dob.set_database(os.path.join(FOLDER, "object%d.db" % k))
    dob.open_sqlite()
    dob.create_sqlite_tables()
    dob.save_to_sqlite()
    dob.commit_sqlite()
    return dob

def set_version(dob, v):
    if isinstance(dob, Point):
        dob.set_vertexes(XYZ + v)
        dob.add_property("a", array=np.full(N, float(v)))
    else:
        dob.add_property("vel", array=ramp(SAVED_VIDX, offset=v))
""".format(lines=SAVED_LINES)

# Each family: `make(k)`, the state of thread k, and `run(state)`, one
# round of the family's calls on it.
FAMILIES = {
    "percentiles": """
from korvo_plugins.vevoza.cube import Cube

def make(k):
    cube = Cube()
    cube.prop["p"] = {"array3d": RNG.normal(size=(N // 1000, 10, 100)).astype(np.float32)}
    return cube

def run(cube):
    cube.calc_prop_percentile()
""",
    "point edits": """
from korvo_plugins.ravodov.point import Point
ALL = np.ones(N, bool)

def make(k):
    p = Point("p")
    p.set_vertexes(RNG.normal(size=(N, 3)))
    p.add_property("a", array=RNG.integers(0, 100, N))
    p.make_vs2d()
    p.make_vs3d()
    return p

def run(p):
    p.keep_vertexes(ALL)
    p.clip_by_prop_range("a", -1, 100)
    p.translate_xyz(1.0, 2.0, 3.0, 1, 1, 1)
    p.flip_depth()
""",
    "point crop": """
from korvo_plugins.ravodov import point as point_module
from korvo_plugins.ravodov.point import Point
point_module.point_in_polygon_use_mpltpath = point_module.point_in_polygon_use_shapely = False
AROUND = [(-9, -9), (9, -9), (9, 9), (-9, 9)]

def make(k):
    p = Point("p")
    p.set_vertexes(RNG.normal(size=(N, 3)))
    p.add_property("a", array=RNG.normal(size=N))
    p.make_vs3d()
    return p

def run(p):
    p.crop_by_polygon(AROUND)
""",
    "cube reads": """
from cube_fixtures import make_cube, make_vidx
VIDX = make_vidx(il=(100, 2, 51), xl=(10, 1, 51), dp=(100, 1, 40))
SUB = make_vidx(il=(110, 2, 20), xl=(20, 1, 20), dp=(110, 1, 20))

def make(k):
    return make_cube(vidx=VIDX)

def run(cube):
    cube.extract_subset(SUB)
    cube.make_traces_ln()
    cube.make_traces_xy()
    for section_type, number in (("iline", 150), ("xline", 30), ("depth", 120)):
        cube.get_section("vel", section_type, number)
""",
    "cube edits": """
from cube_fixtures import make_vidx, shown_cube

def make(k):
    return shown_cube(vidx=make_vidx(il=(100, 2, 40), xl=(10, 1, 40), dp=(100, 1, 60)))

def run(cube):
    cube.translate_xyz(12.5, 25.0, 4.0)
    cube.translate_xyz(-12.5, -25.0, -4.0)
    cube.move_section("iline", 120)
    cube.move_section("xline", 30)
""",
    "surface tools": """
from types import SimpleNamespace
from bartender_support import cube_from_vidx, cube_vidx, make_gsurface
from survey_support import make_survey
from korvo_plugins.vevoza.bartender import Bartender, mask_line
SURVEY = make_survey()

class Tree:
    # what the surface tools read and call of the host's data tree
    def __init__(self, *objects):
        self.object_data = {dob.name: dob for dob in objects}
        bar = SimpleNamespace(setRange=lambda lo, hi: None, setValue=lambda value: None)
        self.main = SimpleNamespace(progress_bar=bar, survey=SURVEY)
        self.survey = SURVEY

    def add_object_property(self, dob, prop_name):
        pass

def make(k):
    cube = cube_from_vidx(SURVEY, vidx=cube_vidx(dp=(0.0, 0.1, N // 20)))
    top = make_gsurface(SURVEY, "top", 100.0, {"amp": 1.0})
    bottom = make_gsurface(SURVEY, "bottom", 300.0, {"amp": 2.0})
    return Bartender(Tree(cube, top, bottom))

def run(bt):
    bt.prop_from_gsurf_worker("cube", "top,bottom", "amp", 1)
    bt.mask_by_gsurf_worker("cube", "top", "mask", 1)
    mask_line(0, 5, N // 20, np.linspace(0, 500, N // 20), np.full((4, 5), 250.0))
""",
    "saves": SAVED + """
def make(k):
    return [saved_object(k), 0]

def run(state):
    dob = state[0]
    state[1] += 1
    set_version(dob, state[1])
    dob.save_to_sqlite()
    dob.commit_sqlite()
""",
    "loads": SAVED + """
from korvo_plugins.vevoza.cube import Cube
from cube_fixtures import cube_survey
SURVEY = cube_survey()

def make(k):
    saved = saved_object(k)
    saved.close_sqlite()
    dob = Cube("cube") if k % 2 else Point("points")
    dob.set_survey(SURVEY)
    dob.set_database(saved.db_sqlite_file)
    dob.open_sqlite()
    return dob

def run(dob):
    dob.load_from_sqlite(save=False)
""",
    "exports": """
from korvo_plugins.ravodov.point import Point
from cube_fixtures import make_cube, make_vidx

def make(k):
    cube = make_cube(vidx=make_vidx(il=(100, 2, 40), xl=(10, 1, 40), dp=(100, 1, 60)))
    p = Point("p")
    p.set_vertexes(RNG.normal(size=(N // 10, 3)))
    p.add_property("a", array=RNG.normal(size=N // 10))
    return cube, p, os.path.join(FOLDER, "export%d" % k)

def run(state):
    cube, p, name = state
    cube.write_segy(name + ".sgy", prop_name="vel")
    cube.write_ost_parms(name + ".parms", prop_name="vel")
    p.write_ascii(name + ".txt", ["a"], ["%f"], "comma", "")
""",
}

# THREADS daemon threads make their state (a store's connection serves the
# thread that made it) and loop the family; once each has done a round, the
# script ends with EXIT_STATUS at a random moment.
LOOPS = """
THREADS = {threads}
rounds = [0] * THREADS

def loop(k):
    state = make(k)
    while True:
        run(state)
        rounds[k] += 1

threads = [threading.Thread(target=loop, args=(k,), daemon=True) for k in range(THREADS)]
for thread in threads:
    thread.start()
while min(rounds) == 0:
    if not all(thread.is_alive() for thread in threads):
        sys.exit("a thread failed")
    time.sleep(0.001)
time.sleep(random.uniform(0, 0.3))
slowly_freed = [SlowlyFreed() for _ in range(5)]
sys.exit({status})
""".format(threads=THREADS, status=EXIT_STATUS)


# A thread's failure as the children report it, and a host worker's as its
# WorkerThread logs it.
FAILURE = re.compile(r"^(?:thread failed: |.* ERROR Worker \S+ failed: )(.*)$", re.M)


def failures(err):
    """What the child's threads failed with."""
    return [m.group(1) for m in FAILURE.finditer(err)]


def run_folders(tmp_path, count):
    """`count` new folders in tmp_path, one a run."""
    folders = [tmp_path / "run{}".format(i) for i in range(count)]
    for folder in folders:
        folder.mkdir()
    return folders


def assert_saved_whole(path, k):
    """Thread k's file loads whole: every array of its object holds one
    and the same version."""
    if k % 2:
        cube = Cube("cube")
        cube.set_survey(cube_survey())
        vel = load_as_host(cube, path, save=False).prop["vel"]["array3d"]
        v = int(vel.flat[0])
        np.testing.assert_array_equal(vel, ramp(make_vidx(**SAVED_LINES), offset=v))
    else:
        p = load_as_host(Point("points"), path, save=False)
        a, xyz = p.prop["a"]["array1d"], p.vertexes["xyz"]
        v = int(a[0])
        np.testing.assert_array_equal(a, np.full(len(a), float(v)))
        np.testing.assert_array_equal(xyz, np.arange(xyz.size, dtype=float).reshape(-1, 3) + v)


@pytest.mark.parametrize("family", FAMILIES)
@pytest.mark.slow
def test_the_script_ends_with_its_own_status_while_threads_loop_a_family(family, tmp_path):
    folders = run_folders(tmp_path, RUNS)
    code = FAMILIES[family] + LOOPS
    for folder, (status, err) in zip(folders, children([code] * RUNS, folders)):
        assert status == EXIT_STATUS, err[-3000:]
        assert failures(err) == [], err[-3000:]  # every thread looped until the end
        if family == "saves":
            for k in range(THREADS):
                assert_saved_whole(str(folder / "object{}.db".format(k)), k)


# ------------------------------------------------ a host's own save at exit

# The handler is registered before the modules load, so it runs after their
# own atexit callback, on the thread that runs the exit, while the daemon
# threads still loop point edits.
PROJECT_LINES = dict(il=(100, 2, 40), xl=(10, 1, 40), dp=(100, 1, 200))
SAVE_AT_EXIT = """
import atexit
from store_support import save_as_host

def save_project():
    for dob in PROJECT:
        save_as_host(dob, os.path.join(FOLDER, "project.db"))
    print("project saved", file=sys.stderr)

atexit.register(save_project)
from cube_fixtures import make_cube, make_vidx
from korvo_plugins.ravodov.point import Point
points = Point("points")
points.set_vertexes(np.arange(3.0 * N).reshape(N, 3))
points.add_property("a", array=np.arange(N, dtype=float))
PROJECT = [make_cube(vidx=make_vidx(**{lines!r})), points]
""".format(lines=PROJECT_LINES)


@pytest.mark.slow
def test_a_host_saving_at_exit_saves_whole_while_threads_loop(tmp_path):
    code = SAVE_AT_EXIT + FAMILIES["point edits"] + LOOPS
    status, err = child(code, tmp_path)
    assert status == EXIT_STATUS, err[-3000:]
    assert failures(err) == [], err[-3000:]
    assert "project saved" in err, err[-3000:]
    # the exit waited for the calls in flight, not for the threads parked meanwhile
    assert BOUND_SPENT not in err, err[-3000:]
    db = str(tmp_path / "project.db")
    cube = Cube("cube")
    cube.set_survey(cube_survey())
    vel = load_as_host(cube, db, save=False).prop["vel"]["array3d"]
    np.testing.assert_array_equal(vel, ramp(make_vidx(**PROJECT_LINES)))
    points = load_as_host(Point("points"), db, save=False)
    n = len(points.prop["a"]["array1d"])
    np.testing.assert_array_equal(points.vertexes["xyz"], np.arange(3.0 * n).reshape(n, 3))
    np.testing.assert_array_equal(points.prop["a"]["array1d"], np.arange(n, dtype=float))


# The host's own work at exit may wait for calls on other threads: per-inline
# jobs on joblib's threads, while the daemon threads loop the surface tools.
JOBS_AT_EXIT = """
import atexit
from joblib import parallel_backend

def masks_at_exit():
    with parallel_backend("threading"):
        bt.mask_by_gsurf_worker("cube", "top", "jobs", 3)
    bt.mask_by_gsurf_worker("cube", "top", "serial", 1)
    prop = bt.treebase.object_data["cube"].prop
    same = np.array_equal(prop["jobs"]["array3d"], prop["serial"]["array3d"])
    print("masks agree:", same, "job threads:", len(job_threads - {threading.get_ident()}), file=sys.stderr)

atexit.register(masks_at_exit)
""" + FAMILIES["surface tools"] + """
from korvo_plugins.vevoza import bartender as bartender_module
own_mask_line = bartender_module.mask_line
job_threads = set()

def mask_line(*args):
    job_threads.add(threading.get_ident())
    return own_mask_line(*args)

bt = make(0)
bartender_module.mask_line = mask_line
"""


@pytest.mark.slow
def test_work_at_exit_runs_the_calls_it_waits_for_on_other_threads(tmp_path):
    status, err = Child(JOBS_AT_EXIT + LOOPS, tmp_path).result(timeout=60)
    assert status == EXIT_STATUS, err[-3000:]
    assert "masks agree: True job threads:" in err and "job threads: 0" not in err, err[-3000:]


# ------------------------------------------- a worker thread when Qt quits

QT_QUIT = """
from qtpy.QtCore import QTimer
from qtpy.QtWidgets import QApplication
app = QApplication([])
from bartender_support import cube_from_vidx, cube_vidx, make_tree
from survey_support import make_survey
from korvo.utils.worker_thread import WorkerThread
from korvo_plugins.vevoza.bartender import Bartender
survey = make_survey()
cube = cube_from_vidx(survey, vidx=cube_vidx(il=(110, 2, 40), xl=(320, 3, 40), dp=(0.0, 5.0, 200)))
bt = Bartender(make_tree(survey, cube))
requests = [0]

def export():
    # the export dialogs' start, again and again: a new worker thread each time
    requests[0] += 1
    name = os.path.join(FOLDER, "cube%d" % (requests[0] % 4))
    bt.export_segy_manager("cube", "vel", name + ".sgy")
    bt.export_parms_manager("cube", "vel", name + ".txt")

def export_for_ever():
    while True:
        bt.export_parms_worker("cube", "vel", os.path.join(FOLDER, "loop.txt"))

looping = WorkerThread(export_for_ever, ())  # certainly inside or starting an export at the end
looping.start()
timer = QTimer()
timer.timeout.connect(export)
timer.start(20)
QTimer.singleShot(random.randint(200, 1000), app.quit)
slowly_freed = [SlowlyFreed() for _ in range(5)]
app.exec_()
sys.exit({status})
"""


@pytest.mark.slow
def test_worker_threads_exporting_when_the_application_quits_end_with_it(tmp_path):
    folders = run_folders(tmp_path, RUNS // 2)
    code = QT_QUIT.format(status=EXIT_STATUS)
    for status, err in children([code] * len(folders), folders):
        assert status == EXIT_STATUS, err[-3000:]
        assert "QThread" not in err and failures(err) == [], err[-3000:]


# ----------------------------------------------------- a call that never ends

# A daemon thread inside a call that never ends.
IN_A_CALL_FOR_GOOD = """
from korvo_plugins.ravodov.point import Point
never = threading.Lock()
never.acquire()
entered = threading.Event()

class Blocking(dict):
    def __getitem__(self, key):
        entered.set()
        never.acquire()  # waits for good, without the GIL

p = Point("p")
p.vertexes = Blocking()
threading.Thread(target=p.flip_depth, daemon=True).start()
entered.wait()
"""

STUCK = IN_A_CALL_FOR_GOOD + """
logger.warning("sys.exit now")
sys.exit({status})
"""


@pytest.fixture(scope="module", autouse=True)
def stuck_exit(tmp_path_factory):
    """The child of `STUCK`, started with the module so that its wait runs
    beside the other cases."""
    started = Child(STUCK.format(status=EXIT_STATUS), tmp_path_factory.mktemp("stuck"))
    yield started
    started.end()  # when its case was not run


def logged_at(err, message):
    """When the child's logger wrote the line holding `message`."""
    stamp = re.search(r"^(\S+ \S+) WARNING " + re.escape(message), err, re.M).group(1)
    return datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S,%f")


@pytest.mark.slow
def test_a_call_that_never_ends_holds_the_exit_no_longer_than_the_bound(stuck_exit):
    status, err = stuck_exit.result()
    assert status == EXIT_STATUS, err[-3000:]
    assert BOUND_SPENT + ": 1" in err, err[-3000:]
    # both moments as the child saw them: how busy this process is meanwhile
    # does not count
    took = (logged_at(err, BOUND_SPENT) - logged_at(err, "sys.exit now")).total_seconds()
    assert EXIT_WAIT <= took < EXIT_WAIT + 15, took


# A forked child keeps one thread: it does not wait at its own exit for the
# calls the parent's other threads have in flight.
FORKED = IN_A_CALL_FOR_GOOD + """
pid = os.fork()
if pid == 0:
    sys.exit(3)
os._exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))  # the parent's own exit would wait for its stuck call
"""


@pytest.mark.slow
def test_a_forked_child_exits_without_waiting_for_the_parents_calls(tmp_path):
    status, err = child(FORKED, tmp_path)
    assert status == 3, err[-3000:]
    assert BOUND_SPENT not in err, err[-3000:]
