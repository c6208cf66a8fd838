"""The vertex record as the operations that read it take it: the setter
stores any value, and every crop, clip, marker or text visual, move or flip
refuses vertexes that are not rows of (X, Y, Z) numbers, in words that name
them, before anything changes. Point and label sets alike, shown in both
kinds of viewer."""
import numpy as np
import pytest

from hostile_support import state
from korvo_plugins.ravodov.point import Point
from korvo_plugins.zedirid.label import Label

XYZ = np.array([[0.0, 0.0, -1.0], [10.0, 10.0, -2.0]])
SQUARE = [(-1.0, -1.0), (5.0, -1.0), (5.0, 11.0), (-1.0, 11.0)]

# vertexes the setter stores, the error and words that refuse them
VERTEXES = {
    "rows of rows": (np.zeros((2, 2, 3)), ValueError, r"be rows of \(X, Y, Z\) numbers, not shape \(2, 2, 3\)"),
    "two columns": (np.zeros((2, 2)), ValueError, r"be rows of \(X, Y, Z\) numbers, not shape \(2, 2\)"),
    "four columns": (np.zeros((2, 4)), ValueError, r"be rows of \(X, Y, Z\) numbers, not shape \(2, 4\)"),
    "one number": (np.float64(1.0), ValueError, r"be rows of \(X, Y, Z\) numbers, not shape \(\)"),
    "texts": (np.full((2, 3), "a"), TypeError, "hold numbers, not <U1"),
    "objects": (XYZ.astype(object), TypeError, "hold numbers, not object"),
}
OPERATIONS = {
    "crop": lambda p: p.crop_by_polygon(SQUARE),
    "clip": lambda p: p.clip_by_prop_range("depth", 0, 10),
    "keep": lambda p: p.keep_vertexes(np.array([True, False])),
    "2D visual": lambda p: p.make_vs2d("another"),
    "move": lambda p: p.translate_xyz(1, 1, 1),
    "flip": lambda p: p.flip_depth(),
    "replot": lambda p: p.translate_plot(),
}


def shown(cls):
    """A set of two vertexes with a current property, shown in 2D and 3D."""
    p = cls("wells")
    p.set_vertexes(XYZ.copy())
    p.add_property("depth", array=-XYZ[:, 2])
    p.set_current_property(prop_name="depth")
    if cls is Label:
        p.set_labels(["a", "b"])
        p.set_text_style()
    p.make_vs2d()
    p.make_vs3d()
    return p


@pytest.mark.parametrize("cls", [Point, Label])
@pytest.mark.parametrize("operation", OPERATIONS)
@pytest.mark.parametrize("vertexes", VERTEXES)
def test_vertexes_an_operation_cannot_take_are_refused_before_anything_changes(qapp, cls, operation, vertexes):
    value, error, words = VERTEXES[vertexes]
    p = shown(cls)
    p.set_vertexes(value)
    assert p.get_vertexes() is value  # stored as given
    before = state(p)
    with pytest.raises(error, match="The point set's vertexes must " + words):
        OPERATIONS[operation](p)
    assert state(p) == before


@pytest.mark.parametrize("cls", [Point, Label])
@pytest.mark.parametrize("move", [(1, 1.5, 0), (2, 0, 0, 1, 1.5)])
def test_a_move_integer_vertexes_cannot_take_moves_no_column(qapp, cls, move):
    p = shown(cls)
    p.set_vertexes(np.array([[0, 0, -1], [10, 10, -2]]))
    before = state(p)
    with pytest.raises(TypeError, match="Cannot cast ufunc"):  # numpy's own words
        p.translate_xyz(*move)
    assert state(p) == before
    p.translate_xyz(2, 3, -1)
    np.testing.assert_array_equal(p.get_vertexes(), [[2, 3, -2], [12, 13, -3]])
