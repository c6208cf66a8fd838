"""Per-point properties: forwarding to the package's property operations,
value updates, properties from table columns, the vertex report and
percentiles; property arrays must hold one value per vertex."""
import logging

import numpy as np
import pytest

from korvo_plugins.ravodov import point as point_module
from korvo_plugins.ravodov.point import Point


@pytest.fixture
def pts():
    p = Point("wells")
    p.set_vertexes(np.array([[0.0, 0.0, -1.0], [1.0, 0.0, -2.0], [1.0, 1.0, -3.0]]))
    return p


def test_forwarders_hand_the_object_and_arguments_on(monkeypatch, pts):
    calls = []
    for name in ("add_property", "set_clip", "set_gradient", "make_colormap", "set_current_property"):
        monkeypatch.setattr(point_module, name,
                            lambda *a, _n=name, **k: calls.append((_n, a[1:], k)) or "dropped")
    assert pts.add_property("a", array=[1, 2, 3], save=False) is None
    pts.set_clip("a", [0, 1])
    pts.set_gradient("a", gradient="jet")
    pts.make_colormap("a")
    pts.set_current_property(prop_name="a")
    pts.set_current_property()
    assert calls == [
        ("add_property", ("a",), {"array": [1, 2, 3], "save": False}),
        ("set_clip", ("a",), {"clip": [0, 1]}),
        ("set_gradient", ("a",), {"gradient": "jet"}),
        ("make_colormap", ("a",), {}),
        ("set_current_property", (), {"prop_name": "a"}),
        ("set_current_property", (), {}),
    ]
    with pytest.raises(TypeError):
        pts.add_property("a", [1, 2, 3])
    with pytest.raises(TypeError):
        pts.set_current_property("a")


def test_update_property_keeps_the_array_and_rebuilds_colours(pts):
    pts.add_property("a", array=np.array([1.0, 2.0, 3.0]))
    old_map = pts.prop["a"]["colormap"]
    new = np.array([10.0, 20.0, 40.0])
    pts.update_property("a", new)
    record = pts.prop["a"]
    assert record["array1d"] is new
    assert record["colorClip"] == [10.0, 40.0] and record["colormap"] is not old_map
    with pytest.raises(KeyError):
        pts.update_property("b", new)
    assert "b" not in pts.prop


@pytest.mark.parametrize("call", [
    lambda p: p.add_property("a", array=np.zeros(4)),
    lambda p: p.update_property("x", np.zeros(2)),
    lambda p: p.update_property("x", np.float64(1.0)),
    lambda p: p.init_property(["u", "v"], np.zeros((2, 2))),
])
def test_property_arrays_must_fit_the_vertexes(pts, call):
    pts.add_property("x", array=np.zeros(3))
    before = {k: dict(v) for k, v in pts.prop.items()}
    with pytest.raises(ValueError, match="3 vertexes"):
        call(pts)
    assert list(pts.prop) == ["x"] and pts.prop["x"]["array1d"] is before["x"]["array1d"]


def test_properties_may_come_before_vertexes():
    p = Point("a")
    p.add_property("X", array=np.arange(5.0))
    p.update_property("X", np.arange(4.0))
    assert len(p.prop["X"]["array1d"]) == 4


def test_init_property_columns_are_views_and_current_is_chosen(pts):
    table = np.arange(6.0).reshape(3, 2)
    pts.init_property(["u", "v"], table)
    assert list(pts.prop) == ["u", "v"] and pts.current_property == "u"
    assert np.shares_memory(pts.prop["v"]["array1d"], table)
    np.testing.assert_array_equal(pts.prop["v"]["array1d"], [1, 3, 5])
    empty = Point("e")
    empty.init_property([], np.zeros((0, 0)))
    assert empty.prop == {} and empty.current_property is None


def test_init_property_count_mismatch(pts):
    with pytest.raises(ValueError) as err:
        pts.init_property(["u", "v"], np.zeros((3, 3)))
    assert str(err.value) == ("The number of properties is not equal to "
                              "the number of data columns: 2 != 3")
    assert pts.prop == {}
    with pytest.raises(IndexError):
        pts.init_property(["u"], np.zeros(3))


def test_print_properties_sorted_and_index_errors(pts, caplog):
    caplog.set_level(logging.INFO, logger="korvo")
    pts.print_properties(1)
    assert caplog.messages == ["Object name: wells", "Vertex index = 1"]
    caplog.clear()
    pts.add_property("b", array=np.array([1, 2, 3]))
    pts.add_property("B", array=np.array([1.5, 2.5, 3.5]))
    pts.add_property("a", array=np.array([7, 8, 9]))
    pts.print_properties(2)
    assert caplog.messages == ["Object name: wells", "Vertex index = 2", "B = 3.5", "a = 9", "b = 3"]
    caplog.clear()
    with pytest.raises(IndexError):
        pts.print_properties(3)
    assert caplog.messages == ["Object name: wells", "Vertex index = 3"]


def test_update_prop_percentiles(pts):
    pts.add_property("a", array=np.array([0.0, np.nan, 10.0]))
    pts.update_prop_percentiles("a")
    np.testing.assert_allclose(pts.prop["a"]["arrayPercentiles"], [0, 1, 5, 9, 10])
    with pytest.raises(KeyError):
        pts.update_prop_percentiles("nope")
