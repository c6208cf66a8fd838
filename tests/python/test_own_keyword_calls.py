"""A method that calls another of the object by keyword: the modules' own
function is called with the keywords bound as a call from Python binds them
(defaults, keywords it does not take), and whatever else the lookup finds
(a subclass's override, a visual of another kind) is called as it is. Such
a call does not go through pybind11's copy of the keywords: an allocation
that fails there is a MemoryError, never a crash (in child interpreters)."""
import numpy as np
import pytest

from child_support import FAILING_ALLOCATOR, child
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
    with pytest.raises(TypeError, match=r"^Markers\.easy_update\(\) got an unexpected keyword argument 'colour'$"):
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


# ------------------------------- one failed allocation in a keyword call

# A failing allocator (failing_allocator.c) fails the allocation number n
# made inside PyDict_Copy, for every n the call reaches: the keyword calls
# the methods make of their own (of the host's methods and of each other)
# may copy keywords there, and each failed copy ends in MemoryError, never
# in a call made with keywords missing.
FAILED_COPY = FAILING_ALLOCATOR + """
from korvo_plugins.ravodov.point import Point
from korvo_plugins.zedirid.label import Label
N = 50
AROUND = [(-9, -9), (9, -9), (9, 9), (-9, 9)]
CALLS = {{
    "make_vs2d": (False, lambda dob: dob.make_vs2d()),
    "make_vs3d": (False, lambda dob: dob.make_vs3d()),
    "flip_depth": (True, lambda dob: dob.flip_depth()),
    "keep_vertexes": (True, lambda dob: dob.keep_vertexes(np.ones(N, bool))),
    "crop_by_polygon": (True, lambda dob: dob.crop_by_polygon(AROUND)),
}}

def fresh(cls, shown):
    dob = cls("set")
    dob.set_vertexes(np.random.default_rng(1).normal(size=(N, 3)))
    dob.add_property("a", array=np.arange(N, dtype=float))
    if cls is Label:
        dob.set_labels(["t%d" % i for i in range(N)])
        dob.set_text_style()
    if shown:
        dob.make_vs2d()
        dob.make_vs3d()
    return dob

shown, call = CALLS[{call!r}]
assert failing.install(), "PyDict_Copy not found"
for cls in (Point, Label):
    for n in range(1000):
        dob = fresh(cls, shown)
        try:
            failing.call_failing(n, 1, lambda: call(dob))
            outcome = "done"
        except BaseException as exc:
            outcome = type(exc).__name__
        if not failing.failed():
            break
        assert outcome == "MemoryError", (cls.__name__, n, outcome)
    assert n > 0, "no allocation failed"
"""


@pytest.mark.parametrize("call", ["make_vs2d", "make_vs3d", "flip_depth", "keep_vertexes", "crop_by_polygon"])
@pytest.mark.slow
def test_a_failed_copy_of_keywords_is_a_memory_error(call, failing_allocator, tmp_path):
    status, err = child(FAILED_COPY.format(helper=failing_allocator, call=call), tmp_path)
    assert status == 0, err[-3000:]
