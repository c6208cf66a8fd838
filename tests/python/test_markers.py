"""The marker visual: construction, picking-protocol properties, partial
updates that keep every value they are not given, and marker selection."""
import numpy as np
import pytest

from marker_symbols import marker_symbol
from korvo_plugins.ravodov.visual import Markers
from vispy.scene.visuals import Markers as SceneMarkers

N = 5


def per_marker():
    rng = np.random.default_rng(1)
    return {"pos": rng.random((N, 3)).astype(np.float32),
            "face": rng.random((N, 4)).astype(np.float32),
            "edge": rng.random((N, 4)).astype(np.float32),
            "size": np.arange(1, N + 1, dtype=np.float32)}


@pytest.fixture
def marks():
    d = per_marker()
    m = Markers(pos=d["pos"], symbol="disc", size=6, face_color=d["face"], edge_width=2)
    m.easy_update(size=d["size"], edge_color=d["edge"])
    return m, d


def test_construction():
    m = Markers(pos=np.zeros((2, 3), np.float32))
    assert isinstance(m, SceneMarkers)
    assert m.queryable_in_3d is True and m.host_dob is None
    assert m.antialias == 0 and m.interactive is True
    assert m._vshare.gl_state == {"preset": None, "depth_test": True}
    m.queryable_in_3d = 0
    m.host_dob = owner = object()
    assert m.queryable_in_3d == 0 and m.host_dob is owner
    with pytest.raises(AttributeError):
        m.not_an_attribute = 1      # frozen again after construction
    with pytest.raises(TypeError):
        Markers(np.zeros((2, 3)))
    with pytest.raises(TypeError):
        m.easy_update(colour="red")


def test_update_without_values_keeps_every_marker_as_it_was(marks):
    m, d = marks
    m.easy_update()
    np.testing.assert_array_equal(m._data["a_position"], d["pos"])
    np.testing.assert_array_equal(m._data["a_bg_color"], d["face"])
    np.testing.assert_array_equal(m._data["a_fg_color"], d["edge"])
    np.testing.assert_array_equal(m._data["a_size"], d["size"])
    assert marker_symbol(m) == "disc" and set(m._data["a_edgewidth"]) == {2}


def test_new_positions_of_the_same_count_keep_colours(marks):
    m, d = marks
    m.easy_update(pos=d["pos"] + 1)
    np.testing.assert_array_equal(m._data["a_position"], d["pos"] + 1)
    np.testing.assert_array_equal(m._data["a_bg_color"], d["face"])
    np.testing.assert_array_equal(m._data["a_fg_color"], d["edge"])


def test_two_dimensional_positions():
    face = np.eye(4, dtype=np.float32)[:3]
    m = Markers(pos=np.ones((3, 2), np.float32), face_color=face)
    m.easy_update(pos=np.full((3, 2), 2, np.float32))
    np.testing.assert_array_equal(m._data["a_position"], [[2, 2, 0]] * 3)
    np.testing.assert_array_equal(m._data["a_bg_color"], face)


def test_positions_of_another_count_take_the_first_marker(marks):
    m, d = marks
    m.easy_update(pos=np.zeros((7, 3), np.float32))
    assert len(m._data) == 7
    for field, first in (("a_bg_color", d["face"][0]), ("a_fg_color", d["edge"][0]), ("a_size", 1)):
        np.testing.assert_array_equal(m._data[field], np.broadcast_to(first, m._data[field].shape))


def test_given_values_replace_and_others_stay(marks):
    m, d = marks
    colours = np.tile(np.float32([0, 0, 1, 1]), (N, 1))
    m.easy_update(face_color=colours, symbol="square", size=3, edge_width=1)
    np.testing.assert_array_equal(m._data["a_bg_color"], colours)
    np.testing.assert_array_equal(m._data["a_fg_color"], d["edge"])
    assert marker_symbol(m) == "square" and set(m._data["a_size"]) == {3} and set(m._data["a_edgewidth"]) == {1}


@pytest.mark.parametrize("width", [3, np.float32(3), np.array(3.0)])
def test_one_edge_width_for_every_marker(marks, width):
    m, d = marks
    m.easy_update(edge_width=width)
    assert set(m._data["a_edgewidth"]) == {3}
    np.testing.assert_array_equal(m._data["a_bg_color"], d["face"])


def test_edge_widths_per_marker_survive_an_update():
    m = Markers(pos=np.zeros((3, 3), np.float32), size=np.float32([10, 20, 40]), edge_width=None,
                edge_width_rel=0.1, symbol="disc")
    widths = m._data["a_edgewidth"].copy()
    m.easy_update(face_color="red")
    np.testing.assert_array_equal(m._data["a_edgewidth"], widths)


@pytest.mark.parametrize("selection, rows", [
    (np.array([True, False, True, False, True]), [0, 2, 4]),
    (np.ones(N, bool), list(range(N))),
    (np.array([3, 1]), [3, 1]),
])
def test_select_markers_keeps_their_own_values(marks, selection, rows):
    m, d = marks
    m.select_markers(selection)
    np.testing.assert_array_equal(m._data["a_position"], d["pos"][rows])
    np.testing.assert_array_equal(m._data["a_bg_color"], d["face"][rows])
    np.testing.assert_array_equal(m._data["a_fg_color"], d["edge"][rows])
    np.testing.assert_array_equal(m._data["a_size"], d["size"][rows])


def test_markers_emptied_and_updated(marks):
    m, _ = marks
    m.select_markers(np.zeros(N, bool))
    assert len(m._data) == 0
    m.easy_update()                                         # nothing to change, no failure
    m.easy_update(face_color=np.zeros((0, 4), np.float32), edge_color=np.zeros((0, 4), np.float32))
    assert len(m._data) == 0
    with pytest.raises(IndexError):                         # no first marker to take values from
        m.easy_update(pos=np.zeros((2, 3), np.float32))
    assert len(m._data) == 0


@pytest.mark.parametrize("symbol", ["square", "star"])
def test_markers_emptied_and_given_again_keep_their_symbol(symbol):
    m = Markers(pos=np.zeros((3, 3), np.float32), symbol=symbol, size=6)
    m.select_markers(np.zeros(3, bool))
    colour = np.ones(4, np.float32)
    m.easy_update(pos=np.ones((2, 3), np.float32), size=4, edge_width=1, edge_color=colour, face_color=colour)
    assert len(m._data) == 2 and marker_symbol(m) == symbol


def test_colours_per_marker_are_converted_once(marks, monkeypatch):
    # the check converts each colour array with ColorArray; the library must
    # not convert the n-row arrays again
    import vispy.color
    import vispy.visuals.markers
    converted = []
    real = vispy.color.ColorArray

    class Counted(real):
        def __init__(self, color=(0.0, 0.0, 0.0), *args, **kwargs):
            converted.append(np.shape(color))
            super().__init__(color, *args, **kwargs)

    monkeypatch.setattr(vispy.color, "ColorArray", Counted)
    monkeypatch.setattr(vispy.visuals.markers, "ColorArray", Counted)
    m, d = marks
    rng = np.random.default_rng(2)
    face, edge = rng.random((N, 4)).astype(np.float32), rng.random((N, 4))
    m.easy_update(face_color=face, edge_color=edge, size=4)
    assert [shape for shape in converted if shape[:1] == (N,)] == [(N, 4), (N, 4)]
    np.testing.assert_array_equal(m._data["a_bg_color"], face)
    np.testing.assert_array_equal(m._data["a_fg_color"], edge.astype(np.float32))
    np.testing.assert_array_equal(m._data["a_position"], d["pos"])
    assert set(m._data["a_size"]) == {4}
    # one colour for all stays one colour
    m.easy_update(face_color=(0, 1, 0, 1))
    np.testing.assert_array_equal(m._data["a_bg_color"], [[0, 1, 0, 1]] * N)
    np.testing.assert_array_equal(m._data["a_fg_color"], edge.astype(np.float32))
