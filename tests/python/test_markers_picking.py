"""Picking of point markers by identifier colours: the render and decode
against a scripted canvas, then real clicks on a rendered vispy canvas
(PyQt5 under xvfb with Mesa's software GL). After every pick, hit or miss,
failed render or not, each 3D marker visual of the point set shows its own
per-marker colours again."""
from types import SimpleNamespace

import numpy as np
import pytest

from display_fakes import block_of, clear_scene
from korvo_plugins.ravodov.point import Point

XYZ = np.array([[0, 0, -1], [10, 0, -1], [0, 10, -1], [10, 10, -1], [5, 5, -1]], np.float32)


class RecordingPoint(Point):
    """A point set that notes the vertexes it is asked to report."""

    def __init__(self, name=None):
        super().__init__(name)
        self.reports = []

    def print_properties(self, index):
        self.reports.append(index)
        super().print_properties(index)


@pytest.fixture
def owner():
    """A point set coloured by a property, with 3D markers in two viewers and
    2D markers in one; one 3D visual coloured differently from the other."""
    p = RecordingPoint("wells")
    p.set_vertexes(XYZ.copy())
    p.add_property("depth", array=np.arange(len(XYZ), dtype=float))
    p.set_current_property(prop_name="depth")
    p.atom_style.update(coloring=0, size=20)
    p.make_vs3d()
    p.make_vs3d("other")
    p.make_vs2d()
    p.update_plots_by_prop()
    p.vs3d["other"].easy_update(face_color=np.tile(np.float32([0.2, 0.4, 0.6, 0.8]), (len(XYZ), 1)))
    return p


def appearance(p):
    return {(dim, name): v._data.copy() for dim, group in (("2d", p.vs2d), ("3d", p.vs3d))
            for name, v in group.items()}


def assert_restored(p, before, picked="viewer"):
    after = appearance(p)
    assert after.keys() == before.keys()
    for key in before:
        np.testing.assert_array_equal(after[key], before[key], err_msg=str(key))
    assert p.vs3d[picked]._vshare.gl_state["blend"] is True


class ScriptedCanvas:
    """A canvas whose render returns prepared pixels (5 x 5 identifiers at
    the centre of the region, background around them) and notes what the
    markers showed while it rendered."""

    def __init__(self, owner, ids=None, fail=None):
        self.owner, self.fail, self.calls = owner, fail, []
        self.ids = ids
        self.transforms = SimpleNamespace(canvas_transform=SimpleNamespace(map=lambda p: (p[0], p[1], 0, 1)))

    def render(self, region, bgcolor=None):
        self.calls.append({"region": region, "bgcolor": bgcolor,
                           "faces": {n: v._data["a_bg_color"].copy() for n, v in self.owner.vs3d.items()},
                           "edges": {n: v._data["a_fg_color"].copy() for n, v in self.owner.vs3d.items()},
                           "blend": self.owner.vs3d["viewer"]._vshare.gl_state.get("blend")})
        if self.fail:
            raise self.fail
        side = region[2]
        pixels = np.zeros((side, side, 4), np.uint8)
        pixels[side // 2 - 2:side // 2 + 3, side // 2 - 2:side // 2 + 3] = block_of(self.ids)
        return pixels


def test_render_shows_identifiers_on_every_3d_visual(owner, capsys):
    before = appearance(owner)
    canvas = ScriptedCanvas(owner, [0] * 12 + [4] + [0] * 12)
    picked = owner.vs3d["viewer"]
    assert picked.query_in_3d(canvas, SimpleNamespace(pos=(40, 30))) is None
    (call,) = canvas.calls
    # Centred on the click and wide enough for the centre of any marker
    # whose sprite (20 pixels and a margin) covers the clicked pixel.
    x, y, w, h = call["region"]
    assert (x + w // 2, y + h // 2) == (40, 30) and w == h and w % 2 == 1 and w >= 2 * 12 + 1
    assert call["bgcolor"] == (0, 0, 0, 0)
    assert call["blend"] is False
    ids = np.arange(1, len(XYZ) + 1, dtype=np.uint32).view(np.uint8).reshape(-1, 4) / np.float32(255)
    # Faces and outlines alike: a click on a marker's edge picks that marker.
    for colours in list(call["faces"].values()) + list(call["edges"].values()):
        np.testing.assert_array_equal(colours, ids.astype(np.float32))
    assert owner.reports == [3]
    assert capsys.readouterr().out == ""
    assert_restored(owner, before)


@pytest.mark.parametrize("ids, report", [
    ([0] * 25, None),                                   # background only
    ([0] * 12 + [6] + [0] * 12, None),                  # an identifier beyond the markers
    ([0] * 12 + [0xFF000000] + [2] * 12, None),         # an opaque outline at the centre
    ([2] * 3 + [5] * 9 + [0] + [0] * 12, 4),            # centre on background: most frequent
])
def test_decoded_clicks(owner, capsys, ids, report):
    before = appearance(owner)
    owner.vs3d["other"].query_in_3d(ScriptedCanvas(owner, ids), SimpleNamespace(pos=(3, 3)))
    if report is None:
        assert owner.reports == [] and capsys.readouterr().out == "No vertex is clicked\n"
    else:
        assert owner.reports == [report] and capsys.readouterr().out == ""
    assert_restored(owner, before, "other")


def test_failed_render_restores_and_propagates(owner):
    before = appearance(owner)
    with pytest.raises(RuntimeError, match="context lost"):
        owner.vs3d["viewer"].query_in_3d(ScriptedCanvas(owner, fail=RuntimeError("context lost")),
                                         SimpleNamespace(pos=(1, 1)))
    assert_restored(owner, before)
    assert owner.reports == []


def test_markers_without_owner_or_markers(owner):
    markers = owner.vs3d["viewer"]
    markers.host_dob = None
    before = markers._data.copy()
    with pytest.raises(AttributeError):
        markers.query_in_3d(ScriptedCanvas(owner, [1] * 25), SimpleNamespace(pos=(1, 1)))
    np.testing.assert_array_equal(markers._data, before)
    assert markers._vshare.gl_state["blend"] is True

    markers.host_dob = owner
    markers.select_markers(np.zeros(len(XYZ), bool))
    markers.update_gl_state(blend=None)
    state = dict(markers._vshare.gl_state)
    canvas = ScriptedCanvas(owner, [1] * 25)
    with pytest.raises(IndexError):
        markers.query_in_3d(canvas, SimpleNamespace(pos=(1, 1)))
    assert canvas.calls == [] and markers._vshare.gl_state == state


# --- real rendering ---------------------------------------------------------

def test_clicks_on_a_rendered_canvas(viewer, owner, capsys):
    # On the module's canvas, as the other real renders: GL objects of a
    # closed canvas, freed later, would be deleted by number in another one.
    from vispy import scene
    canvas, view = viewer
    clear_scene(view)
    picked = owner.vs3d["viewer"]
    try:
        picked.parent = view.scene
        view.camera = scene.TurntableCamera(fov=0, elevation=90, azimuth=0, center=(5, 5, -1), scale_factor=16)
        canvas.render()
        before = appearance(owner)
        to_canvas = picked.get_transform("visual", "canvas")
        order = [4, 0, 3, 1, 2]
        for k in order:
            p = to_canvas.map(np.append(XYZ[k], 1))
            picked.query_in_3d(canvas, SimpleNamespace(pos=p[:2] / p[3]))
        assert owner.reports == order
        # Two pixels off a marker's centre: still that marker.
        p = to_canvas.map(np.append(XYZ[1], 1))
        picked.query_in_3d(canvas, SimpleNamespace(pos=p[:2] / p[3] + np.array([2.0, -2.0])))
        assert owner.reports[-1] == 1
        picked.query_in_3d(canvas, SimpleNamespace(pos=np.array([2.0, 2.0])))
        assert capsys.readouterr().out == "No vertex is clicked\n"
        assert_restored(owner, before)
        # Drawn again, the markers show their property colours.
        image = canvas.render()
        centre = to_canvas.map(np.append(XYZ[3], 1))
        x, y = (centre[:2] / centre[3]).astype(int)
        colour = owner.prop["depth"]["colormap"].map(np.array([3.0]))[0]
        np.testing.assert_allclose(image[y, x, :3] / 255.0, colour[:3], atol=2 / 255)
    finally:
        picked.parent = None


def show_from_above(view, markers):
    """The markers alone in the view's scene, seen from straight above
    (5, 5) with a 16 units wide view."""
    from vispy import scene
    clear_scene(view)
    markers.parent = view.scene
    view.camera = scene.TurntableCamera(fov=0, elevation=90, azimuth=0, center=(5, 5, -1), scale_factor=16)


@pytest.mark.parametrize("size", [6, 18, 40])
def test_a_click_on_any_pixel_of_a_marker_picks_it(viewer, capsys, size):
    canvas, view = viewer
    p = RecordingPoint("wells")
    xyz = np.array([[2, 2, -1], [8, 8, -1]], np.float32)  # 85 pixels apart
    p.set_vertexes(xyz.copy())
    p.add_property("depth", array=np.arange(2, dtype=float))
    p.set_current_property(prop_name="depth")
    p.atom_style.update(size=size, edge_width=0)
    p.make_vs3d()
    markers = p.vs3d["viewer"]
    show_from_above(view, markers)
    canvas.render()
    to_canvas = markers.get_transform("visual", "canvas")
    directions = [np.array([np.cos(a), np.sin(a)]) for a in np.radians(np.arange(0, 360, 45))]
    inside = size / 2.0 - 1.0  # a pixel short of the disc's rim
    outside = size / 2.0 + 4.0  # beyond the rim and the neighbours a click looks at
    for k, vertex in enumerate(xyz):
        c = to_canvas.map(np.append(vertex, 1))
        centre = c[:2] / c[3]
        for d in directions:
            for reach in (0.5 * inside, inside):
                markers.query_in_3d(canvas, SimpleNamespace(pos=centre + reach * d))
                assert p.reports[-1] == k, (size, k, reach, d)
        p.reports.clear()
        for d in directions:
            markers.query_in_3d(canvas, SimpleNamespace(pos=centre + outside * d))
        assert p.reports == [] and capsys.readouterr().out == "No vertex is clicked\n" * len(directions)
    markers.parent = None


@pytest.mark.parametrize("sizes, edge_width", [([6, 40, 18], 0), ([40, 6, 18], 3), ([18, 6, 40], 5)])
def test_a_click_on_any_drawn_pixel_of_markers_of_their_own_sizes_picks_it(viewer, capsys, sizes, edge_width):
    # One visual, each marker of its own size, face and outline colour; the
    # pixels each marker covers are read from the canvas as the user sees it.
    canvas, view = viewer
    p = RecordingPoint("wells")
    xyz = np.array([[2, 2, -1], [8, 3, -1], [5, 8, -1]], np.float32)
    p.set_vertexes(xyz.copy())
    p.make_vs3d()
    markers = p.vs3d["viewer"]
    faces = np.float32([[1, 0, 0, 1], [0, 1, 0, 1], [0, 0, 1, 1]])
    edges = np.float32([[1, 1, 0, 1], [0, 1, 1, 1], [1, 0, 1, 1]])
    markers.easy_update(size=np.float32(sizes), edge_width=np.float32([edge_width] * 3), face_color=faces,
                        edge_color=edges)
    show_from_above(view, markers)
    image = canvas.render()[..., :3].astype(int)
    before = appearance(p)
    to_canvas = markers.get_transform("visual", "canvas")
    for k, vertex in enumerate(xyz):
        c = to_canvas.map(np.append(vertex, 1))
        cx, cy = (c[:2] / c[3]).astype(int)
        owned = np.zeros(image.shape[:2], bool)
        for colour in (faces[k], edges[k]):
            owned |= np.all(np.abs(image - np.round(colour[:3] * 255)) <= 2, axis=-1)
        # Every drawn pixel on the row and column through the centre, outline included.
        clicked = [(x, cy) for x in np.nonzero(owned[cy])[0]] + [(cx, y) for y in np.nonzero(owned[:, cx])[0]]
        assert len(clicked) >= 2 * sizes[k] - 4
        for x, y in clicked:
            markers.query_in_3d(canvas, SimpleNamespace(pos=np.array([x + 0.5, y + 0.5])))
            assert p.reports[-1:] == [k], (sizes[k], (x, y), (cx, cy))
        p.reports.clear()
        # Beyond the outline and the neighbours a click looks at: a miss.
        outside = sizes[k] / 2.0 + edge_width + 4.0
        for a in np.radians(np.arange(0, 360, 45)):
            markers.query_in_3d(canvas, SimpleNamespace(pos=np.array([cx, cy]) + outside * np.array([np.cos(a),
                                                                                                    np.sin(a)])))
        assert p.reports == [] and capsys.readouterr().out == "No vertex is clicked\n" * 8
    assert_restored(p, before)
    markers.parent = None
