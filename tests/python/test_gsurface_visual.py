"""The gridded surface's 3D visual: what goes into it, and where every node
is drawn on rotated surveys of both handednesses, through translations and
depth flips."""
import numpy as np
import pytest

from display_fakes import INCREMENT_SIGNS, close_viewer, make_viewer, signs_id
from gsurface_support import laid_surface, sidx
from korvo.utils.convert_grid import ln2xy
from korvo_plugins.gogsurf.vispy_surface import Surface
from survey_support import IL_STEP, make_survey


def scene_nodes(visual):
    """Scene position of every node of the visual's mesh, in grid order."""
    local = visual.mesh_data.get_vertices().astype(np.float64)
    mapped = visual.transform.map(local)
    return mapped[:, :3] / mapped[:, 3:4]


def expected_nodes(surface):
    """Map X, Y of each node's inline and crossline numbers, z = minus its
    depth, from the surface's records as they are now."""
    r = surface.dict_sidx_ln
    grid = surface.gridz["array"]
    i, j = np.indices(grid.shape)
    lines = np.column_stack((r["IL_FRST"] + i.ravel() * r["IL_NCRT"], r["XL_FRST"] + j.ravel() * r["XL_NCRT"]))
    xy = ln2xy(lines, survey=surface.survey)
    return np.column_stack((xy, -grid.ravel()))


def assert_where_records_say(surface, visual):
    np.testing.assert_allclose(scene_nodes(visual), expected_nodes(surface), rtol=0, atol=1e-3)


SURVEYS = [(30.0, "up"), (30.0, "down"), (-120.0, "up"), (165.0, "down"), (90.0, "up")]
# Inline and crossline numbers growing or falling along the survey's axes.
LINE_SIGNS = sorted({signs[:2] for signs in INCREMENT_SIGNS}, reverse=True)


@pytest.mark.parametrize("line_signs", LINE_SIGNS, ids=signs_id)
@pytest.mark.parametrize("azimuth, thumb", SURVEYS)
def test_every_node_drawn_where_the_records_say(azimuth, thumb, line_signs):
    si, sx = line_signs
    s = laid_surface(make_survey(thumb, azimuth), record=sidx(il_frst=110 if si > 0 else 116, il_ncrt=2 * si,
                                                              xl_frst=320 if sx > 0 else 332, xl_ncrt=3 * sx))
    s.make_vs3d()
    first = s.vs3d["viewer"]
    assert_where_records_say(s, first)

    steps = [
        lambda: s.translate_xyz(3 * IL_STEP * 0.9, -40.0, 25.0),
        s.flip_gridz,
        lambda: s.translate_xyz(-130.0, 77.0, -10.0),
        s.flip_gridz,
        lambda: s.translate_xyz(z=-700.0),   # depths above the datum now
    ]
    for step in steps:
        step()
        assert_where_records_say(s, first)
        # a visual made now stands where the moved one does
        s.make_vs3d("fresh")
        assert_where_records_say(s, s.vs3d["fresh"])


def test_nodes_spaced_by_step_length_times_increment():
    s = laid_surface(make_survey("down", 0.0), record=sidx(il_ncrt=2, xl_ncrt=1))
    s.make_vs3d()
    nodes = scene_nodes(s.vs3d["viewer"]).reshape(4, 5, 3)
    assert np.linalg.norm(nodes[1, 0, :2] - nodes[0, 0, :2]) == pytest.approx(2 * IL_STEP)
    assert np.linalg.norm(nodes[0, 1, :2] - nodes[0, 0, :2]) == pytest.approx(12.5)


def test_edge_lines_follow_the_surface():
    s = laid_surface(make_survey("up", -120.0))
    s.surf_style["draw_edge"] = True
    s.make_vs3d()
    v = s.vs3d["viewer"]
    ends = v.transform.map(v.edges.pos.astype(np.float64))[:, :3]
    nodes = scene_nodes(v)
    # every segment end is a node of the surface
    d = np.linalg.norm(ends[:, None, :] - nodes[None, :, :], axis=2).min(axis=1)
    assert d.max() < 1e-3


@pytest.mark.parametrize(
    "draw_edge, edge_color, expected",
    [
        (False, (255, 0, 0, 255), [0.0, 0.0, 0.0, 0.0]),
        (True, (255, 0, 0, 255), [1.0, 0.0, 0.0, 1.0]),
        (True, [51, 102, 153], [0.2, 0.4, 0.6]),
    ],
)
def test_edge_colour_from_style(monkeypatch, draw_edge, edge_color, expected):
    from korvo_plugins.gogsurf import surface as surface_module

    calls = []

    def spy(**kwargs):
        calls.append(kwargs)
        return Surface(z=kwargs["z"], colors=kwargs["colors"])

    monkeypatch.setattr(surface_module, "vsSurface", spy)
    s = laid_surface()
    s.surf_style.update(draw_edge=draw_edge, edge_color=edge_color)
    s.make_vs3d()
    (kw,) = calls
    assert sorted(kw) == ["colors", "edge_color", "z"]
    assert kw["edge_color"] == pytest.approx(expected) and isinstance(kw["edge_color"], list)
    assert kw["z"] is s.gridz["array"]


def test_node_colours_from_the_current_property_or_pure():
    s = laid_surface()
    s.make_vs3d()
    record = s.prop["amp"]
    colours = s.vs3d["viewer"].mesh_data.get_vertex_colors()
    np.testing.assert_allclose(colours, record["colormap"].map(record["array2d"], "float").reshape(-1, 4))
    s.surf_style.update(face_pure=True, face_color=[0.2, 0.4, 0.6, 1.0])
    s.make_vs3d()
    np.testing.assert_allclose(s.vs3d["viewer"].mesh_data.get_vertex_colors(),
                               np.tile([0.2, 0.4, 0.6, 1.0], (20, 1)))


def test_visual_carries_name_vertexes_and_prop():
    s = laid_surface()
    s.make_vs3d()
    v = s.vs3d["viewer"]
    assert isinstance(v, Surface)
    assert v.interactive is True
    assert v.name == "horizon" and v.vertexes is s.vertexes and v.prop is s.prop
    assert not hasattr(v, "host_dob") and not hasattr(v, "queryable_in_3d")
    s.name = "renamed"
    s.add_property("later", array=np.zeros((4, 5)))
    assert v.name == "horizon" and "later" in v.prop
    s.make_vs3d()
    assert s.vs3d["viewer"] is not v and list(s.vs3d) == ["viewer"]


@pytest.mark.parametrize("case", ["no current property", "no survey"])
def test_failures_leave_vs3d_as_it_was(case):
    s = laid_surface()
    if case == "no current property":
        s.current_property = None
        error = KeyError
    else:
        s.survey = None
        error = AttributeError
    with pytest.raises(error):
        s.make_vs3d()
    assert s.vs3d == {}


@pytest.mark.slow
def test_surface_renders_in_its_colours(qapp):
    from vispy import scene

    s = laid_surface(make_survey("down", 30.0))
    s.surf_style.update(face_pure=True, face_color=[1.0, 0.0, 0.0, 1.0], draw_edge=True,
                        edge_color=[0, 255, 0, 255])
    s.make_vs3d()
    canvas, view = make_viewer(size=(80, 80), bgcolor="black")
    try:
        s.vs3d["viewer"].parent = view.scene
        view.camera = scene.TurntableCamera(elevation=90, azimuth=0)
        lo, hi = scene_nodes(s.vs3d["viewer"]).min(axis=0), scene_nodes(s.vs3d["viewer"]).max(axis=0)
        view.camera.set_range(x=(lo[0], hi[0]), y=(lo[1], hi[1]), z=(lo[2], hi[2]))
        rgb = canvas.render()[..., :3].reshape(-1, 3).astype(int)
        faces = (rgb[:, 0] > 200) & (rgb[:, 1] < 60)
        edges = (rgb[:, 1] > 200) & (rgb[:, 0] < 60)
        assert faces.sum() > 100 and edges.sum() > 20
    finally:
        close_viewer(canvas)


@pytest.mark.parametrize("signs", INCREMENT_SIGNS, ids=signs_id)
@pytest.mark.parametrize("azimuth, thumb", [(30.0, "up"), (-120.0, "down")])
def test_nodes_meet_the_cube_depth_slice_at_their_depth(azimuth, thumb, signs):
    """A flat surface on a cube's grid is drawn where the cube's depth slice
    at that depth shows the same traces."""
    pytest.importorskip("korvo_plugins.vevoza.slabpicture")
    from display_fakes import FakeCube, image_cell_centres, map_points, signed_vidx

    from korvo_plugins.vevoza.slabpicture import SlabPicture

    survey = make_survey(thumb, azimuth, il=(100, 120), xl=(300, 340))
    cube = FakeCube(survey, signed_vidx(signs))
    v = cube.dict_vidx
    cube.section_number["depth"] = depth = v["DP_FRST"] + 2 * v["DP_NCRT"]
    section = SlabPicture(cube, "depth")
    cells = map_points(section.transform, image_cell_centres(section._data.shape))  # [crossline, inline]

    record = sidx(il_frst=v["IL_FRST"], il_ncrt=v["IL_NCRT"], il_amnt=v["IL_AMNT"],
                  xl_frst=v["XL_FRST"], xl_ncrt=v["XL_NCRT"], xl_amnt=v["XL_AMNT"])
    s = laid_surface(survey, record=record, grid=np.full((v["IL_AMNT"], v["XL_AMNT"]), float(depth)))
    s.make_vs3d()
    nodes = scene_nodes(s.vs3d["viewer"]).reshape(v["IL_AMNT"], v["XL_AMNT"], 3)
    np.testing.assert_allclose(nodes.transpose(1, 0, 2), cells, atol=1e-6)
