"""A small cube stand-in for the display visuals: the records they read,
built by the host's record makers on a survey of known handedness, sections cut by the
cube package's cutter, and a value report that remembers its calls."""
from types import SimpleNamespace

import numpy as np

from korvo.utils.convert_grid import ln2xy
from korvo.utils.convert_parms import get_parm_from_vidx, get_vxyz_from_parm
from korvo_plugins.vevoza.cut import cut_cube
from ravodov.funs.property_ops import add_property

SECTION_TYPES = ("iline", "xline", "depth")
# (thumb, inline azimuth) of the surveys the section visuals are tried on:
# both handednesses, azimuths in three quadrants.
SURVEYS = [("up", 30.0), ("down", 30.0), ("up", -120.0), ("down", 200.0)]


def survey_id(survey):
    return "{}-{:g}".format(*survey)


def block_of(ids):
    """5 x 5 rendered pixels (RGBA bytes) holding the given picking
    identifiers, row by row, as the identifier-colour render draws them."""
    return np.array(ids, np.uint32).view(np.uint8).reshape(5, 5, 4)


# Height of a scripted canvas in pixels; its map flips y as a canvas does.
HEIGHT = 100


class ScriptedCanvas:
    """A canvas whose render returns prepared pixels and notes what the
    visual showed while it was drawn."""

    def __init__(self, visual, pixels=None, fail=None):
        self.visual, self.pixels, self.fail = visual, pixels, fail
        self.calls = []
        flip = lambda pos: np.array([pos[0], HEIGHT - pos[1], 0.0, 1.0])
        self.transforms = SimpleNamespace(canvas_transform=SimpleNamespace(map=flip))

    def render(self, region, bgcolor=None):
        v = self.visual
        self.calls.append(dict(region=region, bgcolor=bgcolor, data=np.array(v._data),
                               blend=v._vshare.gl_state.get("blend"),
                               colortransform=v._need_colortransform_update))
        if self.fail:
            raise self.fail
        return self.pixels


# Signs of (IL_NCRT, XL_NCRT, DP_NCRT): numbers growing or falling along
# each axis of a cube, every combination.
INCREMENT_SIGNS = [(si, sx, sd) for si in (1, -1) for sx in (1, -1) for sd in (1, -1)]


def signs_id(signs):
    return "".join("+" if s > 0 else "-" for s in signs)


def signed_vidx(signs, dp_step=4):
    """The default volume index numbered with the given signs: the same
    lines and depths, each axis walked from its low or its high end."""
    si, sx, sd = signs
    return make_vidx(il=(102 if si > 0 else 108, 2 * si, 4), xl=(305 if sx > 0 else 317, 3 * sx, 5),
                     dp=(1000 if sd > 0 else 1000 + 5 * dp_step, dp_step * sd, 6))


def make_vidx(il=(102, 2, 4), xl=(305, 3, 5), dp=(1000, 4, 6)):
    """Volume index from (first, increment, count) per axis."""
    vidx = {}
    for prefix, (first, inc, amnt) in zip(("IL_", "XL_", "DP_"), (il, xl, dp)):
        vidx.update({prefix + "FRST": first, prefix + "LAST": first + inc * (amnt - 1),
                     prefix + "NCRT": inc, prefix + "AMNT": amnt})
    return vidx


def axis_values(vidx, prefix):
    """The numbers a volume index names along one axis (`prefix` "IL_",
    "XL_" or "DP_"): FRST + NCRT * (0, 1, ..., AMNT - 1)."""
    return vidx[prefix + "FRST"] + vidx[prefix + "NCRT"] * np.arange(vidx[prefix + "AMNT"])


def trace_lines(vidx, dtype):
    """The trace list a volume index names, by numpy: (inline, crossline)
    rows, inline-major, cast to `dtype` (truncated toward zero for ints)."""
    il, xl = axis_values(vidx, "IL_"), axis_values(vidx, "XL_")
    return np.stack(np.meshgrid(il, xl, indexing="ij"), -1).reshape(-1, 2).astype(dtype)


class FakeCube:
    """The records and calls of a cube that its display visuals use."""

    prop_array_key = "array3d"

    def __init__(self, survey, vidx=None, name="cube"):
        self.name = name
        self.survey = survey
        self.dict_vidx = make_vidx() if vidx is None else vidx
        self.dict_parm = get_parm_from_vidx(self.dict_vidx, survey)
        self.dict_vxyz = get_vxyz_from_parm(self.dict_parm)
        self.prop = {}
        shape = tuple(self.dict_vidx[p + "AMNT"] for p in ("IL_", "XL_", "DP_"))
        # Every cell a different value: 100 * inline index + 10 * crossline index + depth index.
        i, j, k = np.indices(shape)
        add_property(self, "amp", array=(100.0 * i + 10.0 * j + k).astype(np.float32))
        self.current_property = "amp"
        v = self.dict_vidx
        self.section_number = {"iline": v["IL_FRST"] + v["IL_NCRT"],
                               "xline": v["XL_FRST"] + 2 * v["XL_NCRT"],
                               "depth": v["DP_FRST"] + 3 * v["DP_NCRT"]}
        self.reports = []

    def get_section(self, prop_name, section_type, section_number, **kwargs):
        return cut_cube(self.prop[prop_name]["array3d"], self.dict_vidx, section_type,
                        section_number, **kwargs)

    def print_section_val(self, section_type, image_index):
        self.reports.append((section_type, tuple(int(i) for i in image_index)))


def cell_positions(cube, section_type, number, shape):
    """Scene X, Y, Z of every cell centre of a section (rows x columns x 3):
    the map position of the cell's trace and minus its depth."""
    v = cube.dict_vidx
    rows, cols = np.indices(shape)
    il_of = lambda idx: v["IL_FRST"] + v["IL_NCRT"] * idx
    xl_of = lambda idx: v["XL_FRST"] + v["XL_NCRT"] * idx
    dp_of = lambda idx: v["DP_FRST"] + v["DP_NCRT"] * idx
    if section_type == "iline":
        il, xl, z = np.full(shape, number, float), xl_of(cols), -dp_of(rows)
    elif section_type == "xline":
        il, xl, z = il_of(cols), np.full(shape, number, float), -dp_of(rows)
    else:
        il, xl, z = il_of(cols), xl_of(rows), np.full(shape, -float(number))
    xy = ln2xy(np.column_stack((il.ravel(), xl.ravel())).astype(float), survey=cube.survey)
    return np.column_stack((xy, np.ravel(z).astype(float))).reshape(shape + (3,))


def picture_centres(picture):
    """Scene X, Y, Z of every cell centre of a section image (rows x columns x 3)."""
    return map_points(picture.transform, image_cell_centres(picture._data.shape))


def sheet_vertex_cells(sheet):
    """Section, scene position and colour of every vertex of a section plane,
    laid out as the section's rows x columns by the height-first numbering."""
    md = sheet._mesh.mesh_data
    data = sheet.host_dob.get_section(sheet.host_dob.current_property, sheet.section_type,
                                      sheet.host_dob.section_number[sheet.section_type])
    rows, cols = data.shape
    pos = map_points(sheet.transform, md.get_vertices()).reshape(cols, rows, 3).transpose(1, 0, 2)
    colours = md.get_vertex_colors().reshape(cols, rows, 4).transpose(1, 0, 2)
    return data, pos, colours


def cage_corners(cage, cube):
    """Scene positions of the cage's unit-cube corners and where the cube's
    records put them: ln2xy of the corner's line numbers, minus its depth.
    Local x runs along crossline numbers, y along inline numbers, z down."""
    v = cube.dict_vidx
    corners = [(u, w, d) for u in (0, 1) for w in (0, 1) for d in (0, 1)]
    want = []
    for u, w, d in corners:
        xy = ln2xy((v["IL_LAST"] if w else v["IL_FRST"], v["XL_LAST"] if u else v["XL_FRST"]), survey=cube.survey)
        want.append((xy[0], xy[1], -(v["DP_LAST"] if d else v["DP_FRST"])))
    return map_points(cage.transform, corners), np.array(want, float)


def image_cell_centres(shape):
    """Local coordinates of the cell centres of an image (rows x columns x 4):
    the image draws cell (r, c) over the unit square from (c, r)."""
    rows, cols = np.indices(shape)
    return np.stack((cols + 0.5, rows + 0.5, np.zeros(shape), np.ones(shape)), axis=-1)


def map_points(transform, points):
    """Points (..., 3 or 4) through a transform, as X, Y, Z."""
    pts = np.asarray(points, float)
    flat = pts.reshape(-1, pts.shape[-1])
    if flat.shape[1] == 3:
        flat = np.column_stack((flat, np.ones(len(flat))))
    out = np.asarray(transform.map(flat))
    return (out[:, :3] / out[:, 3:4]).reshape(pts.shape[:-1] + (3,))


def make_viewer(size=(160, 160), bgcolor="white"):
    """A shown scene canvas (PyQt5 backend) with one view: (canvas, view).
    Close it with close_viewer."""
    import vispy
    vispy.use("pyqt5")
    from vispy import scene
    canvas = scene.SceneCanvas(size=size, show=True, bgcolor=bgcolor)
    return canvas, canvas.central_widget.add_view()


def close_viewer(canvas):
    """Close the canvas and end its GL widget at once. Left to the garbage
    collector, the widget may end in the middle of another canvas's render,
    and its end makes its own GL context current: that render then fails
    ("Target not equal to GL_FRAMEBUFFER")."""
    from PyQt5 import sip
    widget = canvas.native
    canvas.close()
    sip.delete(widget)


def clear_scene(view):
    """Take every visual out of the view's scene; its camera stays."""
    from vispy import scene
    for child in list(view.scene.children):
        if not isinstance(child, scene.cameras.BaseCamera):
            child.parent = None


def show_alone(canvas, view, visual, elevation, azimuth):
    """The visual alone in the view's scene, seen from the given angles with
    the whole image in sight, and drawn once."""
    from vispy import scene
    clear_scene(view)
    visual.parent = view.scene
    # The camera's own range finding ignores the visual's transform: aim it.
    centres = map_points(visual.transform, image_cell_centres(visual._data.shape)).reshape(-1, 3)
    view.camera = scene.TurntableCamera(fov=0, elevation=elevation, azimuth=azimuth,
                                        center=tuple(centres.mean(axis=0)),
                                        scale_factor=2.0 * np.ptp(centres, axis=0).max())
    canvas.render()


def click_at(visual, local):
    """A click event at the canvas position of a point of the visual's own
    coordinates."""
    p = visual.get_transform("visual", "canvas").map(list(local) + [0, 1])
    return SimpleNamespace(pos=p[:2] / p[3])
