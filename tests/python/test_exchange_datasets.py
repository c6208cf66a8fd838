"""A JavaSeis dataset folder written again: writers of one dataset never
refuse one another for what the other does, and an export either puts the
new dataset in place and returns, or raises and leaves the old one as it
was, with no hidden folder left behind (a user who cannot empty the old
folder included)."""
import ctypes
import os
import threading

import numpy as np
import pytest

from korvo_plugins.vevoza.extfmt import javaseis

from cube_fixtures import make_cube, make_vidx, ramp
from thread_support import on_another_thread

VIDX = make_vidx(il=(100, 2, 3), xl=(10, 1, 4), dp=(100, 4, 5))


def test_two_threads_exporting_one_dataset_never_refuse_each_other(tmp_path):
    cubes = [make_cube(vidx=VIDX, fill=lambda vidx, n, k=k: ramp(vidx, offset=k), sections=False)
             for k in range(2)]
    fn = str(tmp_path / "c.js")
    failures = []

    def export(cube):
        for _ in range(150):
            try:
                cube.write_javaseis(fn)
            except BaseException as exc:  # noqa: B902 - reported below
                failures.append(exc)

    threads = [threading.Thread(target=export, args=(cube,)) for cube in cubes]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    loaded = javaseis.load_cube(fn, cubes[0].survey, "again").prop["vel"]["array3d"]
    assert any(np.array_equal(loaded, cube.prop["vel"]["array3d"]) for cube in cubes)
    assert os.listdir(tmp_path) == ["c.js"]  # no hidden folder left


def listing_the_swapped_out_folder(fn, other_export):
    """An os.listdir whose first look at ``fn`` opens the folder there, lets
    ``other_export`` (on another thread) swap its own dataset in and empty
    the one it swapped out, then lists the folder it opened."""
    listdir, done = os.listdir, []

    def look(path=".", *args):
        if done or not isinstance(path, str) or os.path.realpath(path) != fn:
            return listdir(path, *args)
        done.append(True)
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        try:
            on_another_thread(other_export)
            return listdir(fd)
        finally:
            os.close(fd)
    return {(os, "listdir"): look}


def missing_the_folder_at_look(number):
    """os.stat and os.path.lexists whose look ``number`` (counted from 1,
    over both) at the dataset misses the folder, as a lookup made while
    another writer swaps its dataset in may."""
    def meeting(fn, other_export):
        stat, lexists, looks = os.stat, os.path.lexists, []

        def missed(path):
            if not isinstance(path, str) or path != fn:
                return False
            looks.append(path)
            return len(looks) == number

        def stat_look(path, *args, **kwargs):
            if missed(path):
                raise FileNotFoundError(2, "No such file or directory", path)
            return stat(path, *args, **kwargs)
        return {(os, "stat"): stat_look, (os.path, "lexists"): lambda path: not missed(path) and lexists(path)}
    return meeting


# How a writer's look at the dataset meets another writer of it.
MEETINGS = dict({"its listing meets the folder swapped out and emptied": listing_the_swapped_out_folder},
                **{"its lookup {} misses the folder mid-swap".format(k): missing_the_folder_at_look(k)
                   for k in range(1, 7)})


@pytest.mark.parametrize("meeting", MEETINGS)
def test_a_writer_meeting_another_writer_of_the_dataset_replaces_its_dataset(tmp_path, monkeypatch, meeting):
    ours, theirs = (make_cube(vidx=VIDX, fill=lambda vidx, n, k=k: ramp(vidx, offset=k), sections=False)
                    for k in range(2))
    fn = str(tmp_path / "c.js")
    theirs.write_javaseis(fn)
    for (module, name), look in MEETINGS[meeting](fn, lambda: theirs.write_javaseis(fn)).items():
        monkeypatch.setattr(module, name, look)
    ours.write_javaseis(fn)
    monkeypatch.undo()
    loaded = javaseis.load_cube(fn, ours.survey, "again").prop["vel"]["array3d"]
    np.testing.assert_array_equal(loaded, ours.prop["vel"]["array3d"])
    assert os.listdir(tmp_path) == ["c.js"]


_PR_SET_KEEPCAPS, _CAP_DAC_READ_SEARCH, _CAPS_VERSION_3 = 8, 2, 0x20080522
NOBODY = 65534


class _CapHeader(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]


class _CapData(ctypes.Structure):
    _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32), ("inheritable", ctypes.c_uint32)]


def become_nobody():
    """Make this (child) process the unprivileged user nobody, keeping only
    the right to look through folders: the test's own folders lie in
    root's private temporary folder, which nobody could not reach. Writes
    are checked as nobody's."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(_PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl")
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)
    caps = (_CapData * 2)()
    caps[0].effective = caps[0].permitted = 1 << _CAP_DAC_READ_SEARCH
    if libc.capset(ctypes.byref(_CapHeader(_CAPS_VERSION_3, 0)), caps) != 0:
        raise OSError(ctypes.get_errno(), "capset")


def as_nobody(call):
    """What ``call()`` raises in a forked child run as nobody ("" when it
    returns), as the name of the exception's type."""
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: report and leave, whatever happens
        outcome = ""
        try:
            os.close(read)
            become_nobody()
            call()
        except BaseException as exc:  # noqa: B902 - reported to the parent
            outcome = type(exc).__name__
        finally:
            os.write(write, outcome.encode() or b"-")
            os._exit(0)
    os.close(write)
    try:
        outcome = os.read(read, 1000).decode()
    finally:
        os.close(read)
        os.waitpid(pid, 0)
    return "" if outcome == "-" else outcome


@pytest.mark.skipif(os.geteuid() != 0, reason="makes a child of another user")
@pytest.mark.slow
def test_a_re_export_by_a_user_who_cannot_empty_the_old_dataset_raises_and_changes_nothing(tmp_path):
    share = tmp_path / "share"
    share.mkdir()
    share.chmod(0o777)  # anyone can write here
    fn = str(share / "c.js")
    old, new = (make_cube(vidx=VIDX, fill=lambda vidx, n, k=k: ramp(vidx, offset=k), sections=False)
                for k in range(2))
    old.write_javaseis(fn)  # root's dataset: a folder others cannot write
    before = {name: (share / "c.js" / name).read_bytes() for name in os.listdir(fn)}
    raised = as_nobody(lambda: new.write_javaseis(fn))
    after = {name: (share / "c.js" / name).read_bytes() for name in os.listdir(fn)}
    assert (raised, after, os.listdir(share)) == ("PermissionError", before, ["c.js"])
