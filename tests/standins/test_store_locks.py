"""A pending save keeps SQLite's locks on the store file: another process
can neither write nor roll the save's journal back meanwhile, and the
save commits whole. (Closing any descriptor of the file in the saving
process would drop every lock SQLite holds on it there.)"""
import errno
import json
import os
import sqlite3
import subprocess

import numpy as np
import pytest

from korvo_plugins.projectstore import ProjectStore

import import_paths
from cube_fixtures import make_cube, make_vidx, ramp
from store_support import assert_identical, load_as_host, loaded, other_process_write, store_with_cube

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

SUPPORT = os.path.dirname(os.path.abspath(import_paths.__file__))     # for the other process
MIB = 1 << 20
LAST = np.arange(1000.0)        # the last commit's values of "p"

# Run by another interpreter on the store file: what a load of "p" sees
# (its values, or the error), as one JSON line.
OTHER = """
import functools, json, sqlite3, sys
sys.path[:0] = [{support!r}]
import import_paths
import_paths.use_repository()
sqlite3.connect = functools.partial(sqlite3.connect, timeout=0.2)
from korvo_plugins.projectstore import ProjectStore
ProjectStore.busy_timeout = 0.2  # the store's own connections wait as briefly
path, out = sys.argv[1], {{}}
try:
    {load}
except sqlite3.OperationalError as exc:
    out["load"] = str(exc)
print(json.dumps(out))
"""

LOAD_P = """from korvo_plugins.projectstore import ProjectStore
    out["load"] = ProjectStore(path).load_props("cube")[0][1][:3].tolist()"""

LOAD_CUBE = """from korvo_plugins.vevoza.cube import Cube
    cube = Cube("cube")
    cube.set_database(path)
    cube.open_sqlite()
    cube.load_from_sqlite(save=False)
    out["load"] = cube.prop["vel"]["array3d"].ravel()[:3].tolist()"""


def other_process(path, load=LOAD_P):
    """What other processes see of the store file `path` now: whether one
    may write, and what one loads."""
    done = subprocess.run(["/usr/bin/python3", "-c", OTHER.format(support=SUPPORT, load=load), str(path)],
                          capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL,
                          env=dict(os.environ, QT_API="pyqt5"))
    assert done.returncode == 0, done.stderr
    return dict(json.loads(done.stdout), write=other_process_write(path))


def assert_held(seen, last):
    """Another process was kept from writing, and its load saw the last
    commit or waited on the save's lock (a save larger than SQLite's page
    cache holds the whole file until it commits)."""
    assert seen["write"] == "database is locked"
    assert seen["load"] == last or "database is locked" in seen["load"], seen


def committed_store(path):
    """A store on the new file `path` whose last commit holds LAST as "p"
    of "cube"; left open."""
    store = store_with_cube(path, cls=ProjectStore)
    store.save_props("cube", {"p": {"array3d": LAST}}, "array3d")
    store.connect.commit()
    return store


def nothing(path, others):
    pass


def close_another_store(path, others):
    others.pop().connect.close()


def open_another_store(path, others):
    others.append(ProjectStore(file=str(path)))
    assert_identical(others[-1].load_props("cube")[0][1], LAST)


@pytest.mark.parametrize("mib, meanwhile", [
    (8, nothing), (32, nothing), (100, nothing),
    (8, open_another_store), (8, close_another_store), (100, close_another_store),
], ids=lambda v: getattr(v, "__name__", v))
def test_another_process_during_a_pending_save_destroys_nothing(tmp_path, mib, meanwhile):
    path = tmp_path / "p.db"
    store = committed_store(path)
    others = [ProjectStore(file=str(path))]
    saved = np.linspace(0.0, 1.0, mib * MIB // 8)
    store.save_props("cube", {"p": {"array3d": saved}}, "array3d")
    meanwhile(path, others)
    seen = other_process(path)
    if mib == 8:        # within the page cache: the file is only reserved
        assert seen["load"] == LAST[:3].tolist()
    assert_held(seen, LAST[:3].tolist())
    store.connect.commit()
    assert store.connect.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
    store.connect.close()
    for other in others:
        other.connect.close()
    assert_identical(loaded(path, "cube"), saved)


def test_a_cube_loaded_by_another_process_during_its_save_commits_whole(tmp_path):
    path = str(tmp_path / "p.db")
    vidx = make_vidx(il=(100, 1, 100), xl=(10, 1, 200), dp=(0.0, 4.0, 500))     # 40 MB of float32
    cube = make_cube(vidx=vidx, props=("vel",), sections=False, fill=lambda v, n: 0 * ramp(v))
    cube.set_database(path)
    cube.open_sqlite()
    cube.create_sqlite_tables()
    cube.save_to_sqlite()
    cube.commit_sqlite()
    values = cube.prop["vel"]["array3d"]
    values[...] = np.arange(values.size, dtype=np.float32).reshape(values.shape)
    cube.save_to_sqlite()
    assert_held(other_process(path, LOAD_CUBE), [0.0, 0.0, 0.0])
    cube.commit_sqlite()
    cube.close_sqlite()
    con = sqlite3.connect(path)
    assert con.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
    con.close()
    again = load_as_host(type(cube)("cube"), path, False)
    assert_identical(again.prop["vel"]["array3d"], values)


def tiny_cube():
    return make_cube(vidx=make_vidx((100, 1, 2), (10, 1, 3), (100, 4, 4)), sections=False)


def voxet_load(path):
    from korvo_plugins.vevoza.extfmt import voxet
    voxet.load_cube(path, None, tiny_cube().survey, None)


def ostrel_parameters(path):
    from korvo_plugins.vevoza.extfmt.ost_seis import read_parm
    read_parm(path)


# Readers and writers handed the file of a store whose save is pending.
CALLERS = {
    "voxet reader": voxet_load,
    "ostrel parameter reader": ostrel_parameters,
    "segy text header": lambda path: tiny_cube().write_segy(str(path) + ".sgy", stfhfn=path),
    "segy writer": lambda path: tiny_cube().write_segy(path),
    "voxet writer": lambda path: tiny_cube().write_voxet(path),
    "ostrel writer": lambda path: tiny_cube().write_ost_parms(path),
    "vidx writer": lambda path: tiny_cube().write_vidx(path),
}


@pytest.mark.parametrize("call", list(CALLERS.values()), ids=list(CALLERS))
def test_a_reader_or_writer_given_a_store_file_of_the_process_refuses_it(tmp_path, call):
    path = tmp_path / "p.parms"         # the ostrel writer's parameter file
    store = committed_store(path)
    saved = np.linspace(0.0, 1.0, 32 * MIB // 8)
    store.save_props("cube", {"p": {"array3d": saved}}, "array3d")
    with pytest.raises(OSError, match="the file is open in this process") as refused:
        call(str(path))
    assert refused.value.errno == errno.EBUSY
    assert_held(other_process(path), LAST[:3].tolist())
    store.connect.commit()
    store.connect.close()
    assert_identical(loaded(path, "cube"), saved)
