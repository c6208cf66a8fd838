"""A method that calls another of the object by keyword: the modules' own
function is called with the keywords bound as a call from Python binds them
(defaults, keywords it does not take), and whatever else the lookup finds
(a subclass's override, a visual of another kind) is called as it is."""
import numpy as np
import pytest

from korvo_plugins.ravodov.point import Point

XYZ = np.array([[0.0, 0.0, -1.0], [4.0, 0.0, -2.0], [4.0, 4.0, -3.0]])


@pytest.fixture
def shown():
    p = Point("wells")
    p.set_vertexes(XYZ.copy())
    p.make_vs2d()
    p.make_vs3d()
    return p


def test_the_keywords_given_reach_the_markers_and_the_others_stay(shown):
    markers = shown.vs3d["viewer"]
    before = np.array(markers._data["a_bg_color"])
    shown.update_vs3d(size=9, edge_width=2)
    np.testing.assert_array_equal(markers._data["a_size"], 9)
    np.testing.assert_array_equal(markers._data["a_edgewidth"], 2)
    np.testing.assert_array_equal(markers._data["a_bg_color"], before)
    np.testing.assert_array_equal(shown.vs2d["viewer"]._data["a_position"][:, :2], XYZ[:, :2])


def test_a_keyword_the_method_does_not_take_is_refused_as_from_python(shown):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        shown.update_vs3d(colour="red")


def test_what_the_lookup_finds_is_called_as_it_is(shown):
    seen = []

    class Plain:
        def easy_update(self, **kwargs):
            seen.append(sorted(kwargs))

    class Derived(Point):
        def make_markers(self, dim=3):
            seen.append(dim)
            return Point.make_markers(self, dim)

    shown.vs3d["other"] = Plain()
    shown.flip_depth()
    assert seen == [["pos"]]
    d = Derived("d")
    d.set_vertexes(XYZ.copy())
    d.make_vs2d()
    d.make_vs3d()
    assert seen[1:] == [2, 3]
