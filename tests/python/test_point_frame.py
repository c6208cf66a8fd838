"""The point set's frame as the host uses it: loading and the probe of the
optional packages, the constructor, the vertex record with its change stamps,
axes, range, atom style, and subclassing (the label set derives from it)."""
import copy
import datetime
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from korvo.utils.envars import COORDINATE_PROPERTY_NAMES, LMT_LST_DELTA
from korvo_plugins.ravodov import point as point_module
from korvo_plugins.ravodov.point import Point
from korvo_plugins.ravodov.style_pages import DataInfoPage, GraphicsPage
from korvo_plugins.ravodov.utils import ATOM_STYLE

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def test_module_binds_its_names_in_order():
    names = [n for n in vars(point_module) if not n.startswith("__")]
    assert names == [
        "point_in_polygon_use_mpltpath", "point_in_polygon_use_shapely", "copy", "datetime", "np",
        "mpltpath", "Polygon", "ShapelyPoint", "logger", "xy2ln", "COORDINATE_PROPERTY_NAMES",
        "add_array_percentile", "DELIMITER2CHAR", "LMT_LST_DELTA", "add_property", "set_clip",
        "set_gradient", "make_colormap", "set_current_property", "DBSQLite", "ATOM_STYLE", "Markers",
        "GraphicsPage", "DataInfoPage", "Point", "ray_tracing_method"]
    assert point_module.point_in_polygon_use_mpltpath is True
    assert point_module.point_in_polygon_use_shapely is True
    assert point_module.mpltpath.__name__ == "matplotlib.path"
    assert (Point.NAME, Point.geometry_type, Point.prop_array_key) == ("Point", "Point", "array1d")
    assert Point.__doc__ == "Main Point object"


PROBE = textwrap.dedent("""
    import sys
    sys.path[:0] = [{root!r}, {root!r} + "/korvo_plugins", {root!r} + "/host"]
    for blocked in {blocked!r}:
        sys.modules[blocked] = None     # import fails with ImportError
    from korvo_plugins.ravodov import point as m
    print("FLAGS", m.point_in_polygon_use_mpltpath, m.point_in_polygon_use_shapely,
          m.mpltpath is None, m.Polygon is None, m.ShapelyPoint is None)
""")


@pytest.mark.parametrize("blocked, lines, flags", [
    ([], [], "True True False False False"),
    (["matplotlib.path"], ["WARNING: matplotlib not found"], "False True True False False"),
    (["shapely.geometry"], ["WARNING: shapely not found"], "True False False True True"),
    (["matplotlib.path", "shapely.geometry.polygon"],
     ["WARNING: matplotlib not found", "WARNING: shapely not found"], "False False True True True"),
])
@pytest.mark.slow
def test_probe_of_optional_packages(blocked, lines, flags):
    out = subprocess.run([sys.executable, "-c", PROBE.format(root=ROOT, blocked=blocked)],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    assert out == lines + ["FLAGS " + flags]


def test_new_point_set():
    p = Point("wells")
    assert list(vars(p)) == ["_name", "vertexes", "prop", "current_property", "db_sqlite", "xplot_prop",
                             "vs2d", "vs3d", "atom_style", "survey", "axes", "xyz_range", "style_pages"]
    assert p.name == "wells" and Point().name is None
    assert p.get_vertexes() is None
    assert list(p.vertexes) == ["xyz", "xyzLST", "xyzLMT"]
    assert p.vertexes["xyzLST"] <= p.vertexes["xyzLMT"]
    assert p.atom_style == ATOM_STYLE and p.atom_style is not ATOM_STYLE
    p.atom_style["face_color"][0] = 1
    assert ATOM_STYLE["face_color"][0] != 1 or ATOM_STYLE == copy.deepcopy(ATOM_STYLE)
    assert p.style_pages == [GraphicsPage, DataInfoPage]
    q = Point("other")
    for attr in ("vertexes", "prop", "vs2d", "vs3d", "style_pages", "atom_style"):
        assert getattr(p, attr) is not getattr(q, attr)
    with pytest.raises(AttributeError):
        p.n_vertexes
    with pytest.raises(AttributeError):
        p.db_sqlite_file
    with pytest.raises(TypeError):
        p.set_xyz_range()
    assert p.xyz_range is None
    p.set_vertexes(np.zeros((0, 3)))
    with pytest.raises(ValueError):
        p.make_xyz_range()


def test_default_style_untouched_by_an_object():
    before = copy.deepcopy(ATOM_STYLE)
    p = Point("a")
    p.atom_style["size"] = 99
    p.atom_style["face_color"].append(0)
    assert ATOM_STYLE == before


def test_name_property_writes_only_the_name():
    p = Point("a")
    stamps = dict(p.vertexes)
    p.name = "b"
    assert p._name == "b" and p.vertexes == stamps


@pytest.mark.parametrize("save, sign", [(True, -1), (False, 1), (None, 1), (1, -1)])
def test_set_vertexes_keeps_the_array_and_stamps(save, sign):
    p = Point("a")
    a = np.arange(6, dtype=np.float64).reshape(2, 3)
    p.set_vertexes(a, save=save)
    assert p.get_vertexes() is a and a.dtype == np.float64
    assert p.vertexes["xyzLST"] - p.vertexes["xyzLMT"] == sign * LMT_LST_DELTA
    a[0, 0] = 42
    assert p.get_vertexes()[0, 0] == 42
    assert p.n_vertexes == 2


def test_vertexes_from_axes():
    p = Point("a")
    p.add_property("Z", array=np.array([-1.0, -2.0]))
    p.add_property("X", array=np.array([1, 2]))
    p.add_property("Y", array=np.array([3.0, 4.0]))
    with pytest.raises(TypeError):
        p.set_vertexes()        # no axes yet
    assert p.get_vertexes() is None
    p.set_axes()
    assert p.axes == COORDINATE_PROPERTY_NAMES
    p.set_vertexes()
    xyz = p.get_vertexes()
    assert xyz.dtype == np.float32
    np.testing.assert_array_equal(xyz, [[1, 3, -1], [2, 4, -2]])
    names = ["Y", "X", "Z"]
    p.set_axes(names)
    assert p.axes is names


@pytest.mark.parametrize("axes, error", [(["X", "Y"], ValueError), (["X", "Y", "W"], KeyError)])
def test_bad_axes_leave_the_record(axes, error):
    p = Point("a")
    for n in "XYZ":
        p.add_property(n, array=np.zeros(2))
    p.set_axes(axes)
    before = dict(p.vertexes)
    with pytest.raises(error):
        p.set_vertexes()
    assert p.vertexes == before


def test_range_survey_xplot_and_atom_style(monkeypatch):
    p = Point("a")
    p.set_vertexes(np.array([[1.0, 5.0, -3.0], [2.0, 4.0, -1.0], [0.0, 6.0, -2.0]]))
    p.set_xyz_range()
    np.testing.assert_array_equal(p.xyz_range, [[0, 4, -3], [2, 6, -1]])
    r = object()
    p.set_xyz_range(r)
    assert p.xyz_range is r
    survey = object()
    p.set_survey(survey)
    assert p.survey is survey
    p.set_xplot_prop("u", "v")
    assert p.xplot_prop == ("u", "v")
    style = {"k": 1}
    calls = []
    monkeypatch.setattr(Point, "update_style_vs", lambda self: calls.append(self.atom_style))
    p.set_atom_style(style)
    assert p.atom_style is style and calls == []
    p.set_atom_style(style, update_plots=True)
    assert calls == [style]
    p.set_atom_style()
    first = p.atom_style
    p.set_atom_style()
    assert first == p.atom_style == ATOM_STYLE and first is not p.atom_style


class Derived(Point):
    """A Python subclass overriding hooks that the base calls through self."""

    def __init__(self, name=None):
        self.calls = []
        super().__init__(name)

    def set_atom_style(self, atom_style=None, update_plots=False):
        self.calls.append("set_atom_style")
        super().set_atom_style(atom_style, update_plots)

    def update_vs2d(self, **kwargs):
        self.calls.append(("update_vs2d", sorted(kwargs)))

    def update_vs3d(self, **kwargs):
        self.calls.append(("update_vs3d", sorted(kwargs)))


def test_subclass_overrides_are_reached():
    d = Derived("d")
    assert d.calls == ["set_atom_style"]
    d.set_vertexes(np.zeros((3, 3)))
    d.translate_plot()
    d.flip_depth()
    assert d.calls[1:] == [("update_vs2d", ["pos"]), ("update_vs3d", ["pos"]), ("update_vs3d", ["pos"])]
    assert isinstance(d.copy_object("c"), Point) and type(copy.copy(d)) is Point


def test_second_load_under_the_plugin_name_is_independent():
    import ravodov.point as top
    assert top is not point_module and top.Point is not Point
    assert top.Markers is not point_module.Markers

    class Sub(top.Point):
        pass

    s = Sub("s")
    s.set_vertexes(np.array([[0.0, 0.0, -1.0], [2.0, 2.0, -1.0]]))
    s.make_vs3d()
    assert type(s.vs3d["viewer"]).__module__ == "ravodov.visual"
    # Module-level names are read at call time from each module's own globals.
    top.point_in_polygon_use_mpltpath = False
    try:
        assert point_module.point_in_polygon_use_mpltpath is True
        s.crop_by_polygon([(1, 1), (3, 1), (3, 3), (1, 3)])
    finally:
        top.point_in_polygon_use_mpltpath = True
    assert s.n_vertexes == 1
