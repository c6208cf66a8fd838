"""Every error a Cube method's docstring names, raised as named: one row per
(method, error), and a check that the table covers every docstring."""
import copy

import pytest

from cube_fixtures import Cube, make_cube, make_vidx
from docstring_errors import documented_errors, shared_glue_rows
from store_support import RecordingStore


class RestlessIndex(Cube):
    """A cube whose volume index is a new record at every read."""

    @property
    def dict_vidx(self):
        return dict(self._vidx)

    @dict_vidx.setter
    def dict_vidx(self, value):
        self._vidx = value


class RestlessSurvey(Cube):
    """A cube whose survey is a new object at every read."""

    @property
    def survey(self):
        return copy.copy(self._survey)

    @survey.setter
    def survey(self, value):
        self._survey = value


def cube_with(**vidx_changes):
    cube = make_cube()
    cube.dict_vidx.update(vidx_changes)
    return cube


def without(key):
    cube = make_cube()
    del cube.dict_vidx[key]
    return cube


def odd_section_type():
    cube = make_cube()
    cube.section_number["odd"] = 5
    return cube


def stored_cube(tmp_path):
    cube = make_cube()
    cube.set_database(str(tmp_path / "project.db"))
    return cube


def secno_from(value, placed=True):
    cube = make_cube() if placed else Cube("cube")
    cube.db_sqlite = RecordingStore({"load_secno": value})
    return cube


def vidx_with(**changes):
    vidx = make_vidx()
    vidx.update(changes)
    return vidx


ARRAY = make_cube().prop["vel"]["array3d"]

# (method, error, call): call(tmp_path) raises error.
CASES = [
    ("add_property", TypeError, lambda t: make_cube().add_property(5, array=ARRAY)),
    ("add_property", TypeError, lambda t: make_cube().add_property("s", array=ARRAY.astype(str))),
    ("add_property", ValueError, lambda t: make_cube().add_property("s", array=ARRAY[1:])),
    ("flip_depth", KeyError, lambda t: without("DP_FRST").flip_depth()),
    ("flip_depth", TypeError, lambda t: cube_with(DP_NCRT="4").flip_depth()),
    ("flip_depth", ValueError, lambda t: cube_with(DP_LAST=float("nan")).flip_depth()),
    ("get_aline_info", ValueError, lambda t: make_cube().get_aline_info(ARRAY)),
    ("get_section", KeyError, lambda t: make_cube().get_section("nope", "iline", 110)),
    ("get_section", ValueError, lambda t: make_cube().get_section("vel", "odd", 110)),
    ("get_section", ValueError, lambda t: make_cube().get_section("vel", "iline", 1000)),
    ("load_from_sqlite_secno", ValueError, lambda t: secno_from([110]).load_from_sqlite_secno()),
    ("load_from_sqlite_secno", AttributeError, lambda t: secno_from(None, placed=False).load_from_sqlite_secno()),
    ("make_colormap", KeyError, lambda t: make_cube().make_colormap("nope")),
    ("make_from_vidx", KeyError, lambda t: Cube().make_from_vidx(
        {k: v for k, v in make_vidx().items() if k != "IL_LAST"}, make_cube().survey)),
    ("make_from_vidx", TypeError, lambda t: Cube().make_from_vidx(vidx_with(IL_AMNT=2.5), make_cube().survey)),
    ("make_from_vidx", ValueError, lambda t: Cube().make_from_vidx(vidx_with(IL_NCRT=0), make_cube().survey)),
    ("make_traces_ln", KeyError, lambda t: without("IL_AMNT").make_traces_ln()),
    ("make_traces_ln", TypeError, lambda t: cube_with(IL_FRST="100").make_traces_ln()),
    ("make_traces_ln", ValueError, lambda t: cube_with(IL_AMNT=3_000_000, XL_AMNT=3_000_000).make_traces_ln()),
    ("make_traces_ln", RuntimeError, lambda t: make_cube(cls=RestlessIndex).make_traces_ln()),
    ("make_traces_xy", RuntimeError, lambda t: make_cube(cls=RestlessSurvey).make_traces_xy()),
    ("move_section", KeyError, lambda t: make_cube().move_section("aline", 110)),
    ("move_section", TypeError, lambda t: make_cube().move_section("iline", "110")),
    ("move_section", ValueError, lambda t: make_cube().move_section("iline", 1000)),
    ("open_sqlite", AttributeError, lambda t: make_cube().open_sqlite()),
    ("plot_image_vs", KeyError, lambda t: make_cube().plot_image_vs("aline")),
    ("plot_image_vs", ValueError, lambda t: odd_section_type().plot_image_vs("odd")),
    ("print_section_val", KeyError, lambda t: make_cube().print_section_val("aline", (0, 0))),
    ("print_section_val", NotImplementedError, lambda t: odd_section_type().print_section_val("odd", (0, 0))),
    ("print_section_val", IndexError, lambda t: make_cube().print_section_val("iline", (0, 21))),
    *shared_glue_rows(make_cube, stored_cube, "vel", "v2"),
    ("rename_property", ValueError, lambda t: make_cube().rename_property("vel", "vel")),
    ("save_to_sqlite", ValueError, lambda t: cube_with(IL_AMNT=2.5).save_to_sqlite(RecordingStore())),
    ("set_clip", KeyError, lambda t: make_cube().set_clip("nope", [0, 1])),
    ("set_gradient", KeyError, lambda t: make_cube().set_gradient("nope")),
    ("set_gradient", ValueError, lambda t: make_cube().set_gradient("vel", "no such gradient")),
    ("translate_xyz", TypeError, lambda t: make_cube().translate_xyz("1")),
    ("translate_xyz", ValueError, lambda t: make_cube().translate_xyz(float("inf"))),
    ("translate_xyz", ValueError, lambda t: make_cube().translate_xyz(1e300)),
    ("write_ost_parms", KeyError, lambda t: make_cube().write_ost_parms(str(t / "x.parms"), "nope")),
]


@pytest.mark.parametrize("method, error, call", CASES,
                         ids=[f"{m}-{e.__name__}-{i}" for i, (m, e, _) in enumerate(CASES)])
def test_each_named_error_is_raised(method, error, call, tmp_path):
    with pytest.raises(error) as raised:
        call(tmp_path)
    if error is RuntimeError:
        assert ("are pending" if method == "open_sqlite" else "kept changing") in str(raised.value)


def test_the_table_covers_every_error_a_docstring_names():
    covered = {(method, error.__name__) for method, error, _ in CASES}
    assert documented_errors(Cube) == covered
