"""The fixtures several test files share (pytest.ini makes the modules
importable as the host does)."""
import os
import subprocess
import sysconfig

import pytest

from display_fakes import SURVEYS, FakeCube, close_viewer, make_viewer, survey_id
from survey_support import fake_survey, make_survey


@pytest.fixture(scope="module")
def survey():
    """A real survey: `survey_support.make_survey()`."""
    return make_survey()


@pytest.fixture(params=SURVEYS, ids=survey_id)
def fake_cube(request):
    """A display cube stand-in on each survey of `SURVEYS`."""
    return FakeCube(fake_survey(*request.param))


@pytest.fixture(scope="module")
def viewer():
    """A shown scene canvas and its view, (canvas, view), closed after the module."""
    canvas, view = make_viewer()
    yield canvas, view
    close_viewer(canvas)


@pytest.fixture(scope="session")
def failing_allocator(tmp_path_factory):
    """failing_allocator.c built as a shared library: fails one allocation on request."""
    library = str(tmp_path_factory.mktemp("allocator") / "failing_allocator.so")
    include = sysconfig.get_paths()["include"]
    subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-I" + include, "-o", library,
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "failing_allocator.c")], check=True)
    return library


@pytest.fixture(scope="session")
def failing_new(tmp_path_factory):
    """failing_new.cpp built as a shared library, for a child's LD_PRELOAD:
    with failing_allocator, memory runs out for C++ too."""
    library = str(tmp_path_factory.mktemp("new") / "failing_new.so")
    subprocess.run(["c++", "-shared", "-fPIC", "-O1", "-o", library,
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "failing_new.cpp")], check=True)
    return library
