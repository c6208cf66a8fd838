"""The fast tier's guard (tests/conftest.py), run by a child pytest on small
test files of its own: a test that starts a process or sleeps unmarked
fails, wherever the call is made (the test, a fixture of any scope, after
the test undid its own monkeypatches), a test marked slow is left out, and
library probes pass."""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pytest

pytestmark = pytest.mark.slow   # a child pytest

CONFTEST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "conftest.py")

CASES = '''
import subprocess
import time

import pytest


def start():
    subprocess.run(["true"])


@pytest.fixture(scope="module")
def module_child():
    start()


def test_in_the_test():
    start()


def test_sleeps():
    time.sleep(0.01)


def test_in_a_module_fixture(module_child):
    pass


def test_after_its_own_undo(monkeypatch):
    monkeypatch.setattr(time, "monotonic", time.monotonic)
    monkeypatch.undo()
    start()


def test_on_another_thread():
    import threading
    thread = threading.Thread(target=lambda: pytest.raises(RuntimeError, start))
    thread.start()
    thread.join()


@pytest.mark.slow
def test_marked_slow():
    start()
    time.sleep(0.01)


def test_a_library_probe():
    import ctypes.util
    ctypes.util.find_library("c")


def test_a_probe_through_posix_spawn():
    import os
    import shutil
    ldconfig = shutil.which("ldconfig") or "/sbin/ldconfig"
    pid = os.posix_spawn(ldconfig, [ldconfig, "-p"], dict(os.environ),
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    assert os.waitpid(pid, 0)[1] == 0


def test_another_program_through_posix_spawn():
    import os
    os.posix_spawn("/bin/true", ["true"], dict(os.environ))


def test_none():
    pass
'''

OUTCOMES = {
    "test_in_the_test": "refused",
    "test_sleeps": "refused",
    "test_in_a_module_fixture": "refused",
    "test_after_its_own_undo": "refused",
    "test_on_another_thread": "refused",
    "test_a_library_probe": "passed",
    "test_a_probe_through_posix_spawn": "passed",
    "test_another_program_through_posix_spawn": "refused",
    "test_none": "passed",
}


def outcomes(report):
    """{test name: "passed" or "refused" (failed, or an error in its set-up
    or tear-down)} of a JUnit XML report."""
    seen = {}
    for case in ElementTree.parse(report).iter("testcase"):
        kinds = {child.tag for child in case}
        seen[case.get("name")] = "refused" if kinds & {"error", "failure"} else "passed"
    return seen


def test_the_fast_tier_fails_every_unmarked_test_that_starts_a_process_or_sleeps(tmp_path):
    shutil.copy(CONFTEST, tmp_path / "conftest.py")
    (tmp_path / "pytest.ini").write_text("[pytest]\nmarkers =\n    slow: starts a process or sleeps\n")
    (tmp_path / "test_cases.py").write_text(CASES)
    env = dict(os.environ, KORVO_TEST_TIER="fast")
    env.pop("KORVO_TEST_SHARD", None)
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                           "--junitxml", str(tmp_path / "report.xml"), "test_cases.py"],
                          cwd=str(tmp_path), env=env, capture_output=True, text=True, timeout=300)
    assert outcomes(tmp_path / "report.xml") == OUTCOMES, done.stdout[-3000:]


@pytest.mark.parametrize("shards", [1, 3])
def test_the_shards_run_every_test_once(tmp_path, shards):
    shutil.copy(CONFTEST, tmp_path / "conftest.py")
    (tmp_path / "test_many.py").write_text(
        "import pytest\n\n@pytest.mark.parametrize('i', range(10))\ndef test_one(i):\n    pass\n")
    names = []
    for index in range(shards):
        env = dict(os.environ, KORVO_TEST_SHARD="{}/{}".format(index, shards))
        env.pop("KORVO_TEST_TIER", None)
        report = tmp_path / "report{}.xml".format(index)
        subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                        "--junitxml", str(report), "test_many.py"],
                       cwd=str(tmp_path), env=env, capture_output=True, timeout=300, check=True)
        names += list(outcomes(report))
    assert sorted(names) == sorted("test_one[{}]".format(i) for i in range(10))
