"""Moves of a point set in place: translation and scaling per axis, depth
flips, the depth-sign fix of raw vertexes, and line numbers."""
import logging
from types import SimpleNamespace

import numpy as np
import pytest

from korvo.utils.convert_grid import xy2ln
from korvo_plugins.ravodov.point import Point


@pytest.fixture
def pts():
    p = Point("wells")
    p.set_vertexes(np.array([[1.0, 2.0, -3.0], [4.0, 5.0, -6.0]], np.float32))
    p.set_xyz_range()
    return p


@pytest.mark.parametrize("args, expected", [
    ((), [[1, 2, -3], [4, 5, -6]]),
    ((10, 0, 0, 2, 1, 1), [[22, 2, -3], [28, 5, -6]]),
    ((0, 0, 0, 1, 1, -1), [[1, 2, 3], [4, 5, 6]]),
    ((0.0, -0.0, 1, 1.0, 1, 1), [[1, 2, -2], [4, 5, -5]]),
    ((0, 1, 0, 1, 3, 1), [[1, 9, -3], [4, 18, -6]]),
])
def test_translate_in_place(pts, args, expected):
    xyz = pts.get_vertexes()
    stamps = dict(pts.vertexes)
    pts.translate_xyz(*args)
    assert pts.get_vertexes() is xyz and xyz.dtype == np.float32
    np.testing.assert_array_equal(xyz, expected)
    np.testing.assert_array_equal(pts.xyz_range, [np.min(expected, 0), np.max(expected, 0)])
    assert pts.vertexes == stamps | {"xyz": xyz}


def test_nan_shift_fills_its_column(pts):
    pts.translate_xyz(ay=float("nan"))
    assert np.isnan(pts.get_vertexes()[:, 1]).all() and not np.isnan(pts.get_vertexes()[:, 0]).any()


def test_translation_refreshes_coordinate_properties_as_views(pts):
    pts.add_property("Z", array=np.array([3.0, 6.0]))
    pts.add_property("X", array=np.array([1.0, 4.0]))
    pts.add_property("other", array=np.array([7.0, 8.0]))
    other = pts.prop["other"]["array1d"]
    pts.translate_xyz(az=-1)
    xyz = pts.get_vertexes()
    for i, name in ((0, "X"), (2, "Z")):
        assert np.shares_memory(pts.prop[name]["array1d"], xyz)
        np.testing.assert_array_equal(pts.prop[name]["array1d"], xyz[:, i])
    assert pts.prop["Z"]["colorClip"] == [-7.0, -4.0]
    assert pts.prop["other"]["array1d"] is other
    pts.flip_depth()     # the Z property follows the shared values
    np.testing.assert_array_equal(pts.prop["Z"]["array1d"], [4, 7])


def test_flip_depth_updates_3d_visuals_then_range(pts):
    pts.make_vs3d()
    pts.make_vs2d()
    before_2d = pts.vs2d["viewer"]._data.copy()
    pts.flip_depth()
    np.testing.assert_array_equal(pts.get_vertexes()[:, 2], [3, 6])
    np.testing.assert_array_equal(pts.vs3d["viewer"]._data["a_position"], pts.get_vertexes())
    np.testing.assert_array_equal(pts.vs2d["viewer"]._data, before_2d)
    np.testing.assert_array_equal(pts.xyz_range[:, 2], [3, 6])
    pts.flip_depth()
    np.testing.assert_array_equal(pts.vs3d["viewer"]._data["a_position"][:, 2], [-3, -6])


def test_moves_without_vertexes():
    p = Point("empty")
    for move in (lambda: p.translate_xyz(1), p.flip_depth):
        with pytest.raises(TypeError):
            move()
    p.set_vertexes(np.zeros((0, 3)))
    p.make_vs3d()
    with pytest.raises(ValueError):
        p.flip_depth()          # the range of no vertex, after the visual update


@pytest.mark.parametrize("z, expected, warned", [
    ([5, 0, 2], [-5, 0, -2], False),
    ([-1, -3], [-1, -3], False),
    ([2, -3], [-2, 3], True),
])
def test_flip_vertexes_negative(caplog, z, expected, warned):
    v = np.column_stack((np.zeros((len(z), 2)), z)).astype(float)
    assert Point.flip_vertexes_negative(v) is None
    np.testing.assert_array_equal(v[:, 2], expected)
    assert ("Z has both positive and negative values." in caplog.messages) is warned
    with pytest.raises(IndexError):
        Point("a").flip_vertexes_negative(np.zeros((2, 2)))


def test_line_numbers(monkeypatch, pts):
    geometry = {"P1_CRSX": 0.0, "P1_CRSY": 0.0, "P1_ILNO": 1, "P1_XLNO": 1, "P2_CRSX": 10.0, "P2_CRSY": 0.0,
                "P2_XLNO": 11, "P3_CRSX": 0.0, "P3_CRSY": 10.0, "P3_ILNO": 11}
    survey = SimpleNamespace(geometry=geometry)
    pts.set_survey(survey)
    np.testing.assert_array_equal(pts.calc_line_numbers(), xy2ln(pts.get_vertexes(), survey=survey))
    from korvo_plugins.ravodov import point as point_module
    calls = []
    monkeypatch.setattr(point_module, "xy2ln", lambda pts_, survey=None: calls.append((pts_, survey)) or "r")
    empty = Point("e")
    assert empty.calc_line_numbers() == "r" and calls == [(None, None)]
