"""What both test folders need before any test module loads: one Qt binding
for qtpy and vispy, and the two test tiers. pytest.ini gives the import
paths, the markers and pytest-qt's binding.

A test marked ``slow`` starts a child interpreter or another process, or
sleeps. ``make test-fast`` leaves those out (``-m "not slow"``) and runs with
KORVO_TEST_TIER=fast, where any other test that starts a process or sleeps
fails, naming what it did, so the mark is never missing. ``make test`` runs
every test."""
import _posixsubprocess
import os
import subprocess
import time

import pytest

os.environ.setdefault("QT_API", "pyqt5")

FAST_TIER = os.environ.get("KORVO_TEST_TIER") == "fast"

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


@pytest.fixture(autouse=True)
def fast_tier_guard(request, monkeypatch):
    """In the fast tier, every call of SLOW_CALLS raises, and the test fails
    afterwards too (a call on another thread raises only there)."""
    if not FAST_TIER or request.node.get_closest_marker("slow"):
        yield
        return
    done = []

    def refusal(what):
        def refused(*args, **kwargs):
            done.append(what)
            raise RuntimeError("this test {}: mark it slow".format(what))
        return refused
    for owner, name, what in SLOW_CALLS:
        if hasattr(owner, name):
            monkeypatch.setattr(owner, name, refusal(what))
    yield
    if done:
        pytest.fail("{} without the slow mark".format(" and ".join(sorted(set(done)))), pytrace=False)
