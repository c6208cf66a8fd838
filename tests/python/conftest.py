"""The fixtures several test files share (pytest.ini makes the modules
importable as the host does)."""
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
