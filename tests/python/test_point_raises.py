"""Every error a Point method's docstring names, raised as named: one row per
(method, error), and a check that the table covers every docstring."""

import numpy as np
import pytest

from docstring_errors import documented_errors, shared_glue_rows
from korvo_plugins.ravodov.point import Point
from store_support import RecordingStore

XYZ = np.array([[0.5, 0.5, -1.0], [2.0, 2.0, -3.0]])
SQUARE = [(0, 0), (1, 0), (1, 1), (0, 1)]


def points(xyz=XYZ):
    """Two vertexes with a property "v", the current one; `xyz` set as given."""
    p = Point("pts")
    p.set_vertexes(XYZ.copy())
    p.add_property("v", array=np.array([1.0, 2.0]))
    p.set_current_property(prop_name="v")
    p.vertexes["xyz"] = xyz
    return p


def empty():
    return Point("empty")


def with_axes(axes):
    p = points()
    p.set_axes(axes)
    return p


def coloured_by_nothing():
    p = points()
    p.atom_style["coloring"] = 0
    p.set_current_property(prop_name=None)
    return p


def stored(tmp_path):
    p = points()
    p.set_database(str(tmp_path / "project.db"))
    return p


def stored_vertexes(value):
    p = empty()
    p.db_sqlite = RecordingStore({"load_vtx": value})
    return p


def also_w():
    p = points()
    p.add_property("w", array=np.array([3.0, 4.0]))
    return p


LIST_ROWS = XYZ.tolist()
TWO_COLUMNS = XYZ[:, :2].copy()
FLAGS = np.array([True, False])

# (method, error, call): call(tmp_path) raises error.
CASES = [
    ("add_property", TypeError, lambda t: points().add_property(5, array=np.zeros(2))),
    ("add_property", ValueError, lambda t: points().add_property("w", array=np.zeros(3))),
    ("clip_by_prop_range", KeyError, lambda t: points().clip_by_prop_range("nope")),
    ("clip_by_prop_range", TypeError, lambda t: points().clip_by_prop_range("v", "a", 3)),
    ("clip_by_prop_range", TypeError, lambda t: points().clip_by_prop_range("v", "f8", 3)),  # a dtype's name
    ("clip_by_prop_range", TypeError, lambda t: points().clip_by_prop_range("v", 1, b"d")),
    ("crop_by_polygon", ValueError, lambda t: points().crop_by_polygon(SQUARE[:2])),
    ("crop_by_polygon", ValueError, lambda t: points().crop_by_polygon(SQUARE[:2] + [("a", 1)])),
    ("crop_by_polygon", TypeError, lambda t: points().crop_by_polygon(5)),
    ("crop_by_polygon", TypeError, lambda t: points(None).crop_by_polygon(SQUARE)),
    ("crop_by_polygon", ValueError, lambda t: points(TWO_COLUMNS).crop_by_polygon(SQUARE)),
    ("flip_depth", TypeError, lambda t: empty().flip_depth()),
    ("flip_depth", ValueError, lambda t: points(TWO_COLUMNS).flip_depth()),
    ("flip_vertexes_negative", IndexError, lambda t: Point.flip_vertexes_negative(TWO_COLUMNS)),
    ("init_property", TypeError, lambda t: empty().init_property([5], np.zeros((2, 1)))),
    ("init_property", IndexError, lambda t: empty().init_property(["a"], np.zeros(2))),
    ("init_property", ValueError, lambda t: empty().init_property(["a", "b"], np.zeros((2, 1)))),
    ("init_property", ValueError, lambda t: points().init_property(["a"], np.zeros((3, 1)))),
    ("keep_vertexes", TypeError, lambda t: empty().keep_vertexes(FLAGS)),
    ("keep_vertexes", TypeError, lambda t: points(LIST_ROWS).keep_vertexes(FLAGS)),
    ("keep_vertexes", ValueError, lambda t: points(TWO_COLUMNS).keep_vertexes(FLAGS)),
    ("keep_vertexes", ValueError, lambda t: points().keep_vertexes(FLAGS[:1])),
    ("load_from_sqlite_vtx", ValueError, lambda t: stored_vertexes(TWO_COLUMNS).load_from_sqlite_vtx()),
    ("make_colormap", KeyError, lambda t: points().make_colormap("nope")),
    ("make_markers", AssertionError, lambda t: points(LIST_ROWS).make_markers(3)),
    ("make_markers", TypeError, lambda t: empty().make_markers(2)),
    ("make_markers", ValueError, lambda t: points(TWO_COLUMNS).make_markers(3)),
    ("make_markers", UnboundLocalError, lambda t: points().make_markers(4)),
    ("make_markers", KeyError, lambda t: coloured_by_nothing().make_markers(3)),
    ("make_vertexes", TypeError, lambda t: with_axes(5).make_vertexes()),
    ("make_vertexes", ValueError, lambda t: with_axes(["v", "v"]).make_vertexes()),
    ("make_vertexes", KeyError, lambda t: with_axes(["v", "v", "nope"]).make_vertexes()),
    ("make_xyz_range", TypeError, lambda t: empty().make_xyz_range()),
    ("make_xyz_range", ValueError, lambda t: points(np.zeros((0, 3))).make_xyz_range()),
    ("n_vertexes", AttributeError, lambda t: empty().n_vertexes),
    ("open_sqlite", AttributeError, lambda t: points().open_sqlite()),
    ("prepare_atom_style", KeyError, lambda t: coloured_by_nothing().prepare_atom_style()),
    ("print_properties", IndexError, lambda t: points().print_properties(5)),
    *shared_glue_rows(points, stored, "v", "w"),
    ("rename_property", ValueError, lambda t: also_w().rename_property("v", "w")),
    ("save_to_sqlite", ValueError, lambda t: points(TWO_COLUMNS).save_to_sqlite(RecordingStore())),
    ("set_clip", KeyError, lambda t: points().set_clip("nope", [0, 1])),
    ("set_gradient", KeyError, lambda t: points().set_gradient("nope")),
    ("set_gradient", ValueError, lambda t: points().set_gradient("v", "no such gradient")),
    ("translate_plot", TypeError, lambda t: empty().translate_plot()),
    ("translate_plot", ValueError, lambda t: points(TWO_COLUMNS).translate_plot()),
    ("translate_xyz", TypeError, lambda t: empty().translate_xyz(1)),
    ("translate_xyz", ValueError, lambda t: points(TWO_COLUMNS).translate_xyz(1)),
    ("update_plots_by_prop", KeyError, lambda t: coloured_by_nothing().update_plots_by_prop()),
    ("update_prop_percentiles", KeyError, lambda t: points().update_prop_percentiles("nope")),
    ("update_property", KeyError, lambda t: points().update_property("nope", np.zeros(2))),
    ("update_property", ValueError, lambda t: points().update_property("v", np.zeros(3))),
    ("write_ascii", TypeError, lambda t: points().write_ascii(5, ["v"], ["%f"], "space", "")),
    ("write_ascii", ValueError, lambda t: points().write_ascii(str(t / "v.txt"), ["v"], ["%f", "%f"], "space", "")),
    ("write_ascii", KeyError, lambda t: points().write_ascii(str(t / "v.txt"), ["nope"], ["%f"], "space", "")),
    ("write_ascii", KeyError, lambda t: points().write_ascii(str(t / "v.txt"), ["v"], ["%f"], "no such", "")),
]


@pytest.mark.parametrize("method, error, call", CASES,
                         ids=[f"{m}-{e.__name__}-{i}" for i, (m, e, _) in enumerate(CASES)])
def test_each_named_error_is_raised(method, error, call, tmp_path):
    with pytest.raises(error):
        call(tmp_path)


def test_the_table_covers_every_error_a_docstring_names():
    covered = {(method, error.__name__) for method, error, _ in CASES}
    assert documented_errors(Point) == covered
