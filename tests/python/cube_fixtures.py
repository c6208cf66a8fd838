"""Helpers of the cube tests: the unrotated real survey they stand on, in
both handednesses, cubes of ramp values on it, and small visuals whose
only part the cube touches is their transform. Cube builders take the
survey first and the rest by keyword."""
import numpy as np
from vispy.visuals.transforms import MatrixTransform

import display_fakes
import survey_support
from korvo_plugins.vevoza.cube import Cube

SECTION_TYPES = ("iline", "xline", "depth")

# Map X, Y of line numbers: inline 100 / crossline 10 at (1000, 2000), 12.5 m
# per crossline number along +X, 25 m per inline number along +Y ("up") or -Y ("down").
ORIGIN = survey_support.ORIGIN
XL_STEP = survey_support.XL_STEP
IL_STEP = survey_support.IL_STEP
LINES = {"il": (100, 200), "xl": (10, 60)}


def survey_geometry(thumb="up"):
    """Geometry record of `cube_survey(thumb)`."""
    return survey_support.survey_geometry(thumb, 0.0, **LINES)


def cube_survey(thumb="up", name="survey"):
    """The real survey of the cube tests: inlines 100 to 200 and crosslines
    10 to 60, crossline numbers growing along +X (`node_xy` gives its nodes)."""
    return survey_support.make_survey(thumb, 0.0, name=name, **LINES)


def with_survey(dob):
    """`dob` (a cube or a surface) holding `cube_survey()`, as the host
    hands one before a load."""
    dob.set_survey(cube_survey())
    return dob


def node_xy(il, xl, thumb="up"):
    sign = 1.0 if thumb == "up" else -1.0
    return (ORIGIN[0] + (xl - 10) * XL_STEP, ORIGIN[1] + sign * (il - 100) * IL_STEP)


def make_vidx(il=(100, 2, 11), xl=(10, 1, 21), dp=(100, 4, 51)):
    """Volume index from (first, increment, count) per axis, by default on
    this survey's lines."""
    return display_fakes.make_vidx(il, xl, dp)


def ramp(vidx, dtype=np.float32, offset=0.0):
    """Values that name their own sample: 1e6 * i + 1e3 * j + k + offset."""
    i, j, k = np.meshgrid(np.arange(vidx["IL_AMNT"]), np.arange(vidx["XL_AMNT"]),
                          np.arange(vidx["DP_AMNT"]), indexing="ij")
    return (1e6 * i + 1e3 * j + k + offset).astype(dtype)


def make_cube(survey=None, *, vidx=None, props=("vel",), name="cube", fill=None, sections=True, cls=Cube):
    """A cube (of class `cls`) on `survey` (default `cube_survey()`) built
    from a volume index (default `make_vidx()`) with one property per name,
    the first current: property n holds `fill(vidx, n)`, by default `ramp`
    offset by 0.25 n. Its section numbers are set unless `sections` is false."""
    survey = cube_survey() if survey is None else survey
    vidx = make_vidx() if vidx is None else vidx
    cube = cls(name)
    cube.make_from_vidx(vidx, survey)
    for n, prop_name in enumerate(props):
        cube.add_property(prop_name, array=ramp(vidx, offset=0.25 * n) if fill is None else fill(vidx, n))
    if props:
        cube.set_current_property(prop_name=props[0])
    if sections:
        cube.set_section_number()
    cube.init_xyz_range()
    return cube


def shown_cube(survey=None, **options):
    """`make_cube(survey, **options)` showing its three section visuals and
    its cage in the viewer."""
    cube = make_cube(survey, **options)
    for section_type in SECTION_TYPES:
        cube.make_image_3d(section_type)
    cube.plot_cage_vs()
    return cube


class FakeVisual:
    """A visual placed as the cube's records place it now; the cube only
    appends to its transform. Its local point (u, v, k) is map offset (u, v)
    from its anchor and depth sample k, shown at minus that sample's depth."""

    def __init__(self, cube, kind):
        self.kind = kind
        self.transform = placement(cube, kind)


def placement(cube, kind):
    """Transform of a visual made now: a cage ("cage") or a section visual
    of type `kind` at the cube's present section number."""
    vxyz, vidx, parm = cube.dict_vxyz, cube.dict_vidx, cube.dict_parm
    x, y, z = vxyz["AXIS_ORX"], vxyz["AXIS_ORY"], -vxyz["AXIS_ORZ"]
    if kind == "iline":
        f = (cube.section_number["iline"] - vidx["IL_FRST"]) / vidx["IL_NCRT"]
        x, y = x + f * parm["PNDX"], y + f * parm["PNDY"]
    elif kind == "xline":
        f = (cube.section_number["xline"] - vidx["XL_FRST"]) / vidx["XL_NCRT"]
        x, y = x + f * parm["TRDX"], y + f * parm["TRDY"]
    elif kind == "depth":
        z = -cube.section_number["depth"]
    t = MatrixTransform()
    if kind != "depth":  # a depth section is flat: its points have k = 0
        t.scale((1, 1, -vidx["DP_NCRT"]))
    t.translate((x, y, z))
    return t


def add_fake_visuals(cube, viewers=("viewer",)):
    for viewer in viewers:
        cube.cage[viewer] = FakeVisual(cube, "cage")
        for kind in SECTION_TYPES:
            cube.slabpicture[kind][viewer] = FakeVisual(cube, kind)


LOCAL_POINTS = np.array([[0, 0, 0], [10, -5, 3], [-7.5, 2.5, 50]], dtype=float)


def assert_visuals_where_fresh_ones_stand(cube):
    for visual in list(cube.cage.values()) + [v for kind in SECTION_TYPES
                                              for v in cube.slabpicture[kind].values()]:
        fresh = placement(cube, visual.kind)
        points = LOCAL_POINTS * ([1, 1, 0] if visual.kind == "depth" else 1)
        np.testing.assert_allclose(visual.transform.map(points)[:, :3],
                                   fresh.map(points)[:, :3], atol=1e-6, err_msg=visual.kind)
