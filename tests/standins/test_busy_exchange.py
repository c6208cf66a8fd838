"""Exchange files in a busy host: imports and exports on several threads
(and in another process) at once. Readers never refuse one another or a
file the host holds open, and an import gives one export's dataset whole
or says that it changed while it was read."""
import os
import sqlite3
import subprocess
import sys
import threading

import numpy as np
import pytest

import import_paths
from segy_reader import require_segyio, segyio
from cube_fixtures import cube_survey, make_cube, make_vidx, ramp
from store_support import other_process_write
from korvo_plugins.vevoza.extfmt import cube_samples, javaseis, voxet

SUPPORT = os.path.dirname(os.path.abspath(import_paths.__file__))
RUNS = 25
CHANGED = "changed while it was read"


def cube_a():
    return make_cube(vidx=make_vidx((100, 1, 4), (10, 1, 5), (100, 4, 6)), sections=False)


def cube_b():
    """A's shape, other records and samples."""
    cube = make_cube(vidx=make_vidx((120, 2, 4), (20, 1, 5), (400, 2, 6)), sections=False)
    cube.prop["vel"]["array3d"] = ramp(cube.dict_vidx, offset=0.5)
    return cube


def which(got, cubes):
    """The name of the cube of ``cubes`` that ``got`` is, records and samples
    alike; None for a mix."""
    for name, cube in cubes.items():
        if (got.dict_vidx, got.dict_vxyz, got.dict_parm) == (cube.dict_vidx, cube.dict_vxyz, cube.dict_parm) \
                and np.array_equal(got.prop["vel"]["array3d"], cube.prop["vel"]["array3d"]):
            return name
    return None


def in_threads(count, job):
    """``job(k)`` on ``count`` threads at once; what each raised (None: nothing)."""
    failures = [None] * count
    start = threading.Barrier(count)

    def run(k):
        start.wait()
        try:
            job(k)
        except BaseException as exc:  # noqa: B902 - the test judges every exception
            failures[k] = exc
    threads = [threading.Thread(target=run, args=(k,)) for k in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return failures


def import_voxet(folder):
    return voxet.load_cube(str(folder / "c.vo"), None, cube_survey(), "again")


def import_javaseis(folder):
    return javaseis.load_cube(str(folder / "c.js"), cube_survey(), "again")


IMPORTS = {"voxet": import_voxet, "javaseis": import_javaseis}
EXPORTS = {"voxet": lambda cube, folder: cube.write_voxet(str(folder / "c.vo")),
           "javaseis": lambda cube, folder: cube.write_javaseis(str(folder / "c.js"))}


@pytest.mark.parametrize("kind", IMPORTS)
def test_four_threads_importing_one_dataset_are_never_refused(tmp_path, kind):
    cube = cube_a()
    EXPORTS[kind](cube, tmp_path)
    seen = []

    def job(k):
        for _ in range(RUNS):
            seen.append(which(IMPORTS[kind](tmp_path), {"a": cube}))
    assert in_threads(4, job) == [None] * 4
    assert seen == ["a"] * 4 * RUNS


def test_four_threads_exporting_segy_with_one_header_file_are_never_refused(tmp_path):
    cube = cube_a()
    header = tmp_path / "header.txt"
    header.write_text("C 1 ONE HEADER FOR ALL\n")
    cube.write_segy(str(tmp_path / "reference.sgy"), stfhfn=str(header))

    def job(k):
        for n in range(RUNS):
            cube.write_segy(str(tmp_path / "out{}.sgy".format(k)), stfhfn=str(header))
    assert in_threads(4, job) == [None] * 4
    reference = (tmp_path / "reference.sgy").read_bytes()
    assert all((tmp_path / "out{}.sgy".format(k)).read_bytes() == reference for k in range(4))


def segy_of_the_host(path):
    cube_a().write_segy(path)
    require_segyio()
    return segyio.open(path, ignore_geometry=True)


# How the host holds a file open while the modules read or replace it.
HOST_HOLDS = {
    "open()": lambda path: open(path, "rb"),
    "numpy.memmap": lambda path: np.memmap(path, mode="r")._mmap,
}
# A file of an export the host holds, and what is done with it then.
HELD_FILES = {
    "voxet header, imported": ("c.vo", lambda folder: import_voxet(folder)),
    "voxet samples, imported": ("c_vel@@", lambda folder: import_voxet(folder)),
    "javaseis traces, imported": ("c.js/TraceFile", lambda folder: import_javaseis(folder)),
    "voxet header, exported again": ("c.vo", lambda folder: EXPORTS["voxet"](cube_a(), folder)),
}


@pytest.mark.parametrize("held", HELD_FILES)
@pytest.mark.parametrize("how", HOST_HOLDS)
def test_a_file_the_host_holds_open_is_imported_and_replaced(tmp_path, how, held):
    for export in EXPORTS.values():
        export(cube_a(), tmp_path)
    name, call = HELD_FILES[held]
    holder = HOST_HOLDS[how](str(tmp_path / name))
    try:
        got = call(tmp_path)
    finally:
        holder.close()
    assert got is None or which(got, {"a": cube_a()}) == "a"


def test_a_segy_file_segyio_holds_open_is_exported_again(tmp_path):
    path = str(tmp_path / "c.sgy")
    with segy_of_the_host(path) as held:
        cube = cube_a()
        cube.prop["vel"]["array3d"] += 1
        cube.write_segy(path)
        assert held.trace[0][0] == cube_a().prop["vel"]["array3d"][0, 0, 0]  # its own file, unchanged
    require_segyio()
    with segyio.open(path, ignore_geometry=True) as again:
        assert again.trace[0][0] == cube.prop["vel"]["array3d"][0, 0, 0]


@pytest.mark.slow
def test_an_sqlite_database_being_written_is_never_replaced_nor_read(tmp_path):
    # found by its locks, not by the store's knowledge: the host's own database
    path = str(tmp_path / "host.db")
    con = sqlite3.connect(path)
    con.execute("CREATE TABLE t (x)")
    con.commit()
    con.execute("INSERT INTO t VALUES (1)")  # a pending write: SQLite holds the file's locks
    for call in (lambda: cube_a().write_voxet(path), lambda: cube_a().write_segy(path),
                 lambda: voxet.load_cube(path, None, None, None)):
        with pytest.raises(OSError, match="the file is open in this process with POSIX locks"):
            call()
    assert other_process_write(path) == "database is locked"
    con.commit()
    assert con.execute("SELECT x FROM t").fetchall() == [(1,)]
    con.close()


# Re-exports made while imports run: B, A, B, ... B, over the dataset that
# starts as A. Export n waits until n + 1 imports have ended, so the first
# import reads A whole, the imports overlap the exports however busy the
# machine is, and the import after the last export reads B.
EXPORTS_AGAIN = 21


def exported_again(n):
    """The cube of the n-th re-export: "b" first, then in turns."""
    return ("b", "a")[n % 2]


# Run by another interpreter: the re-exports into the folder argv[2] as
# argv[1] ("voxet", "javaseis"), each after one byte on standard input (an
# import ended); prints how many it made.
OTHER_EXPORTER = """
import sys
sys.path[:0] = [{support!r}, {here!r}]
import import_paths
import_paths.use_repository()
import test_busy_exchange as t
import pathlib
kind, folder = sys.argv[1], pathlib.Path(sys.argv[2])
cubes, n = {{"a": t.cube_a(), "b": t.cube_b()}}, 0
while n < t.EXPORTS_AGAIN and sys.stdin.buffer.read(1):
    t.EXPORTS[kind](cubes[t.exported_again(n)], folder)
    n += 1
print(n)
"""


class ThreadExporter:
    """The re-exports on a thread of this process."""

    def __init__(self, kind, folder):
        cubes, self.imported, self.ended = {"a": cube_a(), "b": cube_b()}, threading.Semaphore(0), []

        def run():
            n = 0
            try:
                while n < EXPORTS_AGAIN:
                    self.imported.acquire()
                    EXPORTS[kind](cubes[exported_again(n)], folder)
                    n += 1
            except BaseException as exc:  # noqa: B902 - raised by end() below
                self.ended.append(exc)
            self.ended.append(n)
        self.thread = threading.Thread(target=run)
        self.thread.start()

    def running(self):
        return self.thread.is_alive()

    def import_ended(self):
        self.imported.release()

    def end(self):
        self.thread.join()
        if isinstance(self.ended[0], BaseException):
            raise self.ended[0]
        return self.ended[0]


class ProcessExporter:
    """The re-exports in another interpreter."""

    def __init__(self, kind, folder):
        code = OTHER_EXPORTER.format(support=SUPPORT, here=os.path.dirname(os.path.abspath(__file__)))
        self.proc = subprocess.Popen([sys.executable, "-c", code, kind, str(folder)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, env=dict(os.environ, QT_API="pyqt5"))

    def running(self):
        return self.proc.poll() is None

    def import_ended(self):
        try:
            self.proc.stdin.write(".")
            self.proc.stdin.flush()
        except BrokenPipeError:  # it has made its last export
            pass

    def end(self):
        out, _ = self.proc.communicate(timeout=300)
        assert self.proc.returncode == 0
        return int(out)


@pytest.mark.parametrize("exporter", [ThreadExporter, pytest.param(ProcessExporter, marks=pytest.mark.slow)],
                         ids=["thread", "process"])
@pytest.mark.parametrize("kind", IMPORTS)
def test_imports_while_the_dataset_is_exported_again_are_whole_or_refused(tmp_path, kind, exporter):
    cubes = {"a": cube_a(), "b": cube_b()}
    EXPORTS[kind](cubes["a"], tmp_path)
    got, refused = [], []

    def import_once():
        try:
            got.append(which(IMPORTS[kind](tmp_path), cubes))
        except (ValueError, FileNotFoundError) as exc:
            refused.append(str(exc))
    exports = exporter(kind, tmp_path)
    try:
        while exports.running():
            import_once()
            exports.import_ended()
    finally:
        made = exports.end()
    import_once()
    assert made == EXPORTS_AGAIN
    assert got[0] == "a" and got[-1] == "b"
    assert None not in got, "{} of {} imports mixed two exports".format(got.count(None), len(got))
    assert all(CHANGED in text for text in refused), refused[:3]


class EditedAfterHashing:
    """A digest whose every update is followed by an edit of ``array`` in
    place, as another thread's edit lands while the writer writes."""

    def __init__(self, array, digest=cube_samples._digest):
        self.array, self.hash = array, digest()

    def update(self, data):
        self.hash.update(data)
        self.array += 1

    def hexdigest(self):
        return self.hash.hexdigest()


@pytest.mark.parametrize("byteorder", ["<", ">"], ids=["as held", "converted"])
def test_samples_edited_while_written_read_back_as_their_digest_says(tmp_path, monkeypatch, byteorder):
    array = np.arange(24, dtype=np.float32).reshape(2, 3, 4)
    dtype = cube_samples.sample_dtype("vel", array, byteorder, "Voxet")
    monkeypatch.setattr(cube_samples, "_digest", lambda: EditedAfterHashing(array))
    digest = cube_samples.write_samples(str(tmp_path / "vel.raw"), array, dtype)
    monkeypatch.undo()
    got = cube_samples.read_samples(str(tmp_path / "vel.raw"), array.shape, dtype, "the header", digest)
    assert got[0].tolist() == np.arange(12, dtype=np.float32).reshape(3, 4).tolist()
