"""A full disk during the second of two saves in one transaction: SQLite
rolls the whole transaction back, the failing save says so (SQLite's
reason and the file), the host's commit raises that the saves since the
last commit are lost instead of succeeding, the file keeps its last commit
intact, and the store takes saves again after; a commit that fills the
disk names the file. The project file lies on a
small tmpfs that a child mounts in a mount namespace of its own."""
import json

import pytest

from child_support import child, on_small_disk

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

# Run in the child, FOLDER holding "disk", the tmpfs: what it sees, `seen`,
# goes to FOLDER/seen.json (`seen_on_a_small_disk`).
FULL_DISK = """
import json, sqlite3
import cube_fixtures
from store_support import load_as_host, save_as_host, small_set
from korvo_plugins.projectstore import ProjectStore
from korvo_plugins.ravodov.point import Point

path = os.path.join(FOLDER, "disk", "project.db")
seen = {}

def wells(rows):
    return small_set(Point, "wells", np.full((rows, 3), -float(rows)), "depth", np.arange(float(rows)))

def error(call):
    try:
        call()
    except sqlite3.Error as exc:
        return [type(exc).__name__, str(exc)]
    return None

def committed():
    # the file's integrity check, the objects it holds and the rows of wells
    store = ProjectStore(file=path)
    check = store.connect.execute("PRAGMA integrity_check").fetchall()
    names = [n for n, _ in store.list_objects()]
    store.connect.close()
    return check, names, len(load_as_host(Point("wells"), path, False).vertexes["xyz"])

save_as_host(wells(2), path)                        # the last commit
host = wells(5)
host.set_database(path)
host.open_sqlite()
host.save_to_sqlite()                               # the first save, pending
vidx = cube_fixtures.make_vidx(il=(100, 1, 101), dp=(100, 4, 5000))     # 42 MB, past the page cache
big = cube_fixtures.make_cube(name="big", vidx=vidx, sections=False,
                              fill=lambda v, n: np.ones((v["IL_AMNT"], v["XL_AMNT"], v["DP_AMNT"]), np.float32))
seen["save"] = error(lambda: big.save_to_sqlite(host.db_sqlite))
seen["commit"] = error(host.commit_sqlite)
seen["committed"] = committed()
seen["again"] = error(lambda: (host.save_to_sqlite(), host.commit_sqlite()))
seen["saved again"] = committed()
# the disk fills again, with nothing else pending: a later save still commits
seen["alone"] = error(lambda: big.save_to_sqlite(host.db_sqlite))
seen["after"] = error(lambda: (wells(7).save_to_sqlite(host.db_sqlite), host.commit_sqlite()))
host.close_sqlite()
seen["saved after"] = committed()
"""


def seen_on_a_small_disk(code, tmp_path):
    """What the child running `code` on a tmpfs of 8 MiB (tmp_path/disk)
    saw, `seen`, and the path of its project file there."""
    (tmp_path / "disk").mkdir()
    code += """
with open(os.path.join(FOLDER, "seen.json"), "w") as f:
    json.dump(seen, f)
"""
    status, err = child(code, tmp_path, under=on_small_disk(tmp_path / "disk", "8m"))
    assert status == 0, err
    return json.loads((tmp_path / "seen.json").read_text()), str(tmp_path / "disk" / "project.db")


def test_a_full_disk_is_said_and_the_commit_raises_instead_of_succeeding(tmp_path):
    seen, path = seen_on_a_small_disk(FULL_DISK, tmp_path)
    kind, text = seen["save"]
    assert kind == "OperationalError" and "database or disk is full" in text and path in text, text
    assert "rolled back the whole transaction, and with it every save since the last commit" in text, text
    kind, text = seen["commit"]
    assert kind == "OperationalError" and path in text, text
    assert "the saves since the last commit are lost (database or disk is full)" in text, text
    assert seen["committed"] == [[["ok"]], ["wells"], 2]        # the last commit, whole
    assert seen["again"] is None and seen["saved again"] == [[["ok"]], ["wells"], 5]
    kind, text = seen["alone"]
    assert "database or disk is full" in text and "(nothing else was pending)" in text, text
    assert seen["after"] is None and seen["saved after"] == [[["ok"]], ["wells"], 7]


# Run in the child: a save that fits in SQLite's page cache, so that the
# disk fills only as its commit writes it out.
FULL_AT_COMMIT = """
import json, sqlite3
from store_support import load_as_host, save_as_host, small_set
from korvo_plugins.ravodov.point import Point

path = os.path.join(FOLDER, "disk", "project.db")
seen = {}

def wells(rows):
    return small_set(Point, "wells", np.full((rows, 3), -float(rows)), "depth", np.arange(float(rows)))

save_as_host(wells(2), path)                        # the last commit
host = wells(400_000)                               # 9.6 MB of vertexes and 3.2 MB of depths
host.set_database(path)
host.open_sqlite()
host.save_to_sqlite()
try:
    host.commit_sqlite()
    seen["commit"] = None
except sqlite3.Error as exc:
    seen["commit"] = [type(exc).__name__, str(exc)]
host.close_sqlite()
seen["committed"] = len(load_as_host(Point("wells"), path, False).vertexes["xyz"])
"""


def test_a_commit_that_fills_the_disk_names_the_file(tmp_path):
    seen, path = seen_on_a_small_disk(FULL_AT_COMMIT, tmp_path)
    kind, text = seen["commit"]
    assert kind == "OperationalError" and text.startswith("Project store {!r}: ".format(path)), text
    assert "database or disk is full" in text, text
    assert seen["committed"] == 2       # the last commit, whole
