"""The refusal of a file the process holds open (a project store) counts
only the file a path names when it is looked at: other threads replacing
that file meanwhile, and the inode numbers freed by them that new files
get at once, never make a write refused as held."""
import errno
import os
import threading

import numpy as np
import pytest

from korvo_plugins.held_files import check_not_held, own_temp
from korvo_plugins.vevoza.extfmt.keyval import read_record, write_record
from korvo_plugins.vevoza.extfmt.ost_seis import read_seis, write_seis

SHAPE = (3, 4, 5)
WRITERS = {
    "samples": (lambda fn, n: write_seis(fn, np.full(SHAPE, n, np.float32)),
                lambda fn: set(np.unique(read_seis(fn, SHAPE)).tolist())),
    "record": (lambda fn, n: write_record(fn, {"N": n}),
               lambda fn: {read_record(fn)["N"]}),
}


@pytest.mark.parametrize("writer", WRITERS)
def test_writers_racing_onto_the_same_names_are_never_refused(tmp_path, writer):
    write, read = WRITERS[writer]
    names = [str(tmp_path / "out{}".format(k)) for k in range(2)]
    failures = []

    def run(thread):
        for n in range(150):
            try:
                write(names[n % 2], thread * 1000 + n)
            except BaseException as exc:  # noqa: B902 - reported below
                failures.append(exc)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    for k, name in enumerate(names):
        assert len(read(name)) == 1 and read(name).pop() % 2 == k  # one whole write
    assert sorted(os.listdir(tmp_path)) == ["out0", "out1"]  # no temporary file left


def held(path, opened):
    fd = os.open(path, os.O_RDONLY)
    opened.append(fd)
    return os.stat(path)


def writing(path, opened, stack):
    stack.append(own_temp(path))
    stack[-1].__enter__()
    return held(path, opened)


def not_opened(path, opened):
    return os.stat(path)


# (what the caller's stat was taken of, what the path names when checked)
CASES = {
    "the path's own file, held": ("target", "held", True),
    "the path's own file, not held": ("target", "closed", False),
    "a file held since, no longer at the path": ("other", "held", False),
    "a temporary file our writer fills": ("other", "writing", False),
    "a file removed since": ("target", "gone", False),
}


@pytest.mark.parametrize("case", CASES)
def test_only_the_file_the_path_names_counts_as_held(tmp_path, case):
    stat_of, state, refused = CASES[case]
    target, other = str(tmp_path / "target"), str(tmp_path / "other")
    for path in (target, other):
        if not (path == other and state == "writing"):
            with open(path, "wb") as out:
                out.write(path.encode())
    opened, stack = [], []
    try:
        make = {"held": held, "closed": not_opened, "gone": not_opened, "writing": lambda p, o: writing(p, o, stack)}[state]
        st = make(target if stat_of == "target" else other, opened)
        if state == "gone":
            os.remove(target)
        if refused:
            with pytest.raises(OSError) as raised:
                check_not_held(st, target, "Refusing to replace")
            assert raised.value.errno == errno.EBUSY and raised.value.filename == target
        else:
            check_not_held(st, target, "Refusing to replace")
    finally:
        for fd in opened:
            os.close(fd)
        for each in stack:
            each.__exit__(None, None, None)
