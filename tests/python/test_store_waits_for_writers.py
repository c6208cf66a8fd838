"""A save waits for another process writing the project file a moment
(within the store's busy timeout) and then succeeds; past the timeout it
fails, naming the file and the object, and takes saves again once the
other writer is done."""
import re
import sqlite3
import subprocess

import numpy as np
import pytest

from korvo_plugins.projectstore import ProjectStore
from korvo_plugins.ravodov.point import Point
from store_support import load_as_host, save_as_host, small_set

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

# Another process: takes the file's write lock, says so, holds it for the
# seconds given, then commits.
WRITER = """
import sqlite3, sys, time
con = sqlite3.connect(sys.argv[1], isolation_level=None)
con.execute("BEGIN IMMEDIATE")
print("locked", flush=True)
time.sleep(float(sys.argv[2]))
con.execute("COMMIT")
"""


def writing(path, seconds):
    """Another process holding the write lock of `path` for `seconds`,
    from when this returns."""
    other = subprocess.Popen(["/usr/bin/python3", "-c", WRITER, str(path), str(seconds)],
                             stdout=subprocess.PIPE, text=True)
    assert other.stdout.readline() == "locked\n"
    return other


def wells(rows):
    return small_set(Point, "wells", np.full((rows, 3), -float(rows)), "depth", np.arange(float(rows)))


@pytest.fixture
def path(tmp_path):
    """A project file holding a saved point set."""
    return save_as_host(wells(2), tmp_path / "project.db")


@pytest.mark.parametrize("seconds", [0.5, 1.5])
def test_a_save_waits_for_another_process_writing_a_moment(qapp, path, seconds):
    other = writing(path, seconds)
    try:
        save_as_host(wells(5), path)
    finally:
        other.wait()
        other.stdout.close()
    assert len(load_as_host(Point("wells"), path, False).vertexes["xyz"]) == 5


def test_a_save_past_the_busy_timeout_names_the_file_and_the_object(qapp, path, monkeypatch):
    monkeypatch.setattr(ProjectStore, "busy_timeout", 0.2)
    dob = wells(5)
    dob.set_database(path)
    dob.open_sqlite()
    other = writing(path, 60)
    try:
        with pytest.raises(sqlite3.OperationalError,
                           match="{}.*'wells'.*busy timeout.*database is locked".format(re.escape(path))):
            dob.save_to_sqlite()
    finally:
        other.kill()
        other.wait()
        other.stdout.close()
    dob.save_to_sqlite()
    dob.commit_sqlite()
    dob.close_sqlite()
    assert len(load_as_host(Point("wells"), path, False).vertexes["xyz"]) == 5
