"""What both test folders need before any test module loads: one Qt binding
for qtpy and vispy, and the two test tiers. pytest.ini gives the import
paths, the markers and pytest-qt's binding.

A test marked ``slow`` starts a child interpreter or another process, or
sleeps. ``make test-fast`` runs with KORVO_TEST_TIER=fast, which leaves
those and the ``large`` ones out; any other test that starts a process or
sleeps fails there, naming what it did, so the mark is never missing: the
calls that do are refused once the tests are collected, in fixtures of any
scope too. ``make test`` runs every test.

KORVO_TEST_SHARD=i/n keeps every n-th test from the i-th of those selected
(0 <= i < n), so that n runs side by side share one tier
(scripts/fast_tier.py)."""
import _posixsubprocess
import os
import subprocess
import time

import pytest

os.environ.setdefault("QT_API", "pyqt5")

FAST_TIER = os.environ.get("KORVO_TEST_TIER") == "fast"
SHARD = os.environ.get("KORVO_TEST_SHARD")

# What a test of the fast tier may not call: (owner, attribute, what it does).
SLOW_CALLS = [
    (_posixsubprocess, "fork_exec", "starts a process"),
    (subprocess, "_fork_exec", "starts a process"),
    (os, "fork", "forks"),
    (os, "posix_spawn", "starts a process"),
    (os, "posix_spawnp", "starts a process"),
    (os, "system", "starts a process"),
    (time, "sleep", "sleeps"),
]


# What the refused calls were asked for, since the test under way began.
_refused = []


# Programs libraries start to look something up, in milliseconds: vispy
# asks xdpyinfo for the display's DPI as it makes a canvas, ctypes asks
# ldconfig where a shared library is.
PROBES = {b"xdpyinfo", b"ldconfig"}


def _program(name, args):
    """The program a call of SLOW_CALLS named `name` starts: fork_exec's
    first argument, posix_spawn's path; None for the others."""
    try:
        if name.endswith("fork_exec"):
            return os.fsencode(args[0][0])
        if name.startswith("posix_spawn"):
            return os.fsencode(args[0])
    except (IndexError, TypeError, ValueError):
        pass
    return None


def _refusal(owner, name, what):
    call = getattr(owner, name)

    def refused(*args, **kwargs):
        program = _program(name, args)
        if program is not None and os.path.basename(program) in PROBES:
            return call(*args, **kwargs)
        _refused.append(what)
        raise RuntimeError("this test {}: mark it slow".format(what))
    return refused


_ORIGINALS = [(owner, name, getattr(owner, name)) for owner, name, _ in SLOW_CALLS
              if hasattr(owner, name)]
_REFUSALS = [(owner, name, _refusal(owner, name, what)) for owner, name, what in SLOW_CALLS
             if hasattr(owner, name)]


def _install(calls):
    for owner, name, call in calls:
        setattr(owner, name, call)


def pytest_collection_finish(session):
    # after collection: importing a test module may start a process (vispy
    # asks ldconfig for its fonts' library)
    if FAST_TIER:
        _install(_REFUSALS)


def pytest_unconfigure(config):
    if FAST_TIER:
        _install(_ORIGINALS)


@pytest.fixture(autouse=True)
def fast_tier_guard():
    """In the fast tier, a test fails when one of SLOW_CALLS was asked for
    while it ran (a call on another thread raises only there)."""
    if not FAST_TIER:
        yield
        return
    del _refused[:]
    yield
    if _refused:
        pytest.fail("{} without the slow mark".format(" and ".join(sorted(set(_refused)))),
                    pytrace=False)


@pytest.hookimpl(trylast=True)
def pytest_collection_modifyitems(config, items):
    """The fast tier leaves out the tests marked slow or large; with
    KORVO_TEST_SHARD=i/n, only every n-th selected test from the i-th on
    runs."""
    if FAST_TIER:
        kept = [item for item in items if not (item.get_closest_marker("slow") or item.get_closest_marker("large"))]
        if len(kept) < len(items):
            kept_ids = set(map(id, kept))
            config.hook.pytest_deselected(items=[item for item in items if id(item) not in kept_ids])
            items[:] = kept
    if SHARD is None:
        return
    index, count = (int(part) for part in SHARD.split("/"))
    if not 0 <= index < count:
        raise pytest.UsageError("KORVO_TEST_SHARD={}: want i/n with 0 <= i < n".format(SHARD))
    kept = items[index::count]
    config.hook.pytest_deselected(items=[item for i, item in enumerate(items) if i % count != index])
    items[:] = kept
