"""Make the modules importable as the host does: repository root, plug-in
directory and the host stand-in package on sys.path; one Qt binding. The
fixtures several test files share."""
import os
import sys

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
for sub in ("", "korvo_plugins", "host"):
    path = os.path.join(ROOT, sub) if sub else ROOT
    if path not in sys.path:
        sys.path.insert(0, path)

os.environ.setdefault("QT_API", "pyqt5")
os.environ.setdefault("PYTEST_QT_API", "pyqt5")

# These need the paths above.
from display_fakes import SURVEYS, FakeCube, make_viewer, survey_id  # noqa: E402
from survey_support import fake_survey, make_survey  # noqa: E402


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "large: round trips of arrays over 1 GB (run by make test)")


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
    canvas.close()
