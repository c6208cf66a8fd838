"""The hostile-input tables, one per module: wrong types, NaN, inf, huge
ints, empty and wrong-shape arrays, odd dtypes, sequences whose length and
iteration disagree, missing keys and calls out of order. Rows are
(label, make, call, expect); see hostile_support."""
import atexit
import os
import resource
import shutil
import tempfile
from types import SimpleNamespace

import numpy as np
from qtpy.QtWidgets import QApplication

import bartender_support
import cube_fixtures
import gsurface_support
import survey_support
from display_fakes import ScriptedCanvas
from hostile_support import EITHER, failing_lookup
from korvo_plugins.dezirezo.survey import Survey
from korvo_plugins.gogsurf.surface import Gsurface
from korvo_plugins.ravodov import point as point_module
from korvo_plugins.ravodov.point import Point
from korvo_plugins.ravodov.visual import Markers
from korvo_plugins.vevoza.bartender import Bartender, cube_prop_line, mask_line
from korvo_plugins.vevoza.boxframe import Cage
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.vevoza.slabpicture import SlabPicture
from korvo_plugins.vevoza.slabsheet import SlabSheet
from korvo_plugins.zedirid.label import Label

APP = QApplication.instance() or QApplication([])
HUGE = 10 ** 30
XYZ = np.array([[0.0, 0.0, -1.0], [10.0, 0.0, -2.0], [10.0, 10.0, -3.0], [0.0, 10.0, -4.0]])
SQUARE = np.array([[-1.0, -1.0], [5.0, -1.0], [5.0, 11.0], [-1.0, 11.0]])


class Liar:
    """A sequence whose len() and iteration disagree."""

    def __init__(self, items, length):
        self.items, self.length = list(items), length

    def __len__(self):
        return self.length

    def __iter__(self):
        return iter(self.items)

    def __getitem__(self, i):
        return self.items[i]


def raises(error):
    def call(_):
        raise error
    return call


# ------------------------------------------------------------------ builders

def changed(obj, method, *args, **kwargs):
    """`obj` after the call `obj.<method>(*args, **kwargs)` (dotted names reach members)."""
    target = obj
    for name in method.split("."):
        target = getattr(target, name)
    target(*args, **kwargs)
    return obj


def with_vidx(obj, **changes):
    obj.dict_vidx.update(changes)
    return obj


def laid_survey(geometry):
    s = Survey("s")
    s.set_geometry(geometry)
    return s


# The survey and the shown cube of the cube tests, under the names the tables use.
survey = cube_fixtures.cube_survey
cube = cube_fixtures.shown_cube


def cube_without_current():
    c = cube()
    c.set_current_property(prop_name="gone")
    return c


def bare_cube():
    return Cube("empty")


def vidx_with(**changes):
    vidx = cube_fixtures.make_vidx()
    for key, value in changes.items():
        if value is KeyError:
            del vidx[key]
        else:
            vidx[key] = value
    return vidx


def points(cls=Point):
    p = cls("wells")
    p.set_vertexes(XYZ.copy())
    p.add_property("depth", array=-XYZ[:, 2])
    p.set_current_property(prop_name="depth")
    p.make_vs3d()
    return p


def labels():
    lab = Label("names")
    lab.set_vertexes(XYZ.copy())
    lab.set_labels(["A", "B", "C", "D"])
    lab.set_text_style()
    lab.make_vs3d()
    lab.make_vs2d()
    return lab


def texted_labels(texts):
    """A label set with a depth property whose texts record holds `texts` as given."""
    lab = labels()
    lab.add_property("depth", array=-XYZ[:, 2])
    lab.vertexes["label"] = texts
    return lab


def texts_cut(how):
    """A crop (keeps the 1st and 4th vertex), clip (keeps the 2nd and 3rd) or keep (1st and 3rd) of a label set."""
    return {"crop": lambda lab: lab.crop_by_polygon(SQUARE),
            "clip": lambda lab: lab.clip_by_prop_range("depth", 2, 3),
            "keep": lambda lab: lab.keep_vertexes(np.array([True, False, True, False]))}[how]


def label_cut_rows():
    texts = [("a list", lambda: ["A", "B", "C", "D"], None), ("a tuple", lambda: ("A", "B", "C", "D"), None),
             ("an array of str", lambda: np.array(["A", "B", "C", "D"]), None),
             ("an object array", lambda: np.array(["A", "B", "C", "D"], dtype=object), None),
             ("a str", lambda: "ABCD", None),
             ("a liar of more", lambda: Liar(["a"] * 9, 4), ValueError),
             ("a liar of fewer", lambda: Liar(["a"] * 2, 4), ValueError),
             ("None entries", lambda: [None, None, None, None], TypeError),
             ("an object array with None", lambda: np.array([None] * 4, dtype=object), TypeError),
             ("numbers", lambda: [1, 2, 3, 4], TypeError),
             ("a 2-D array", lambda: np.full((4, 2), "A"), TypeError),
             ("a 0-d array", lambda: np.array("A"), TypeError),
             ("too few", lambda: ["A", "B"], ValueError), ("too many", lambda: list("ABCDEFG"), ValueError)]
    return [("{} of texts as {}".format(how, name), (lambda t=make: texted_labels(t())), texts_cut(how), expect)
            for how in ("crop", "clip", "keep") for name, make, expect in texts]


def styled_labels(**style):
    lab = labels()
    lab.text_style.update(style)
    return lab


def markers():
    return Markers(pos=XYZ.astype(np.float32), symbol="disc", size=5, face_color=(1, 0, 0, 1), edge_width=1)


def surface():
    s = gsurface_support.laid_surface()
    s.make_vs3d()
    return s


class Scene:
    """A controller on a data tree holding a cube and two surfaces."""

    def __init__(self):
        sv = survey_support.make_survey()
        self.cube = bartender_support.cube_from_vidx(sv)
        top = bartender_support.make_gsurface(sv, "top", 8.0, {"amp": 1.0})
        deep = bartender_support.make_gsurface(sv, "deep", 30.0, {"amp": 2.0})
        self.tree = bartender_support.make_tree(sv, self.cube, top, deep)
        self.bt = Bartender(self.tree)


def prop_from(nthread):
    return lambda s: s.bt.prop_from_gsurf_worker("cube", "top,deep", "amp", nthread)


def mask_with(nthread):
    return lambda s: s.bt.mask_by_gsurf_worker("cube", "top", "below", nthread)


def call(method, *args, **kwargs):
    """The call obj.<method>(*args, **kwargs) of a row."""
    return lambda obj: getattr(obj, method)(*args, **kwargs)


def rows(make, calls):
    """Rows of one maker: (method, args, kwargs, expect) each labelled by its call."""
    return [("{}{!r:.60}".format(method, (args, kwargs)), make, call(method, *args, **kwargs), expect)
            for method, args, kwargs, expect in calls]


def store_rows(make):
    """The store's calls out of order: nothing opened, nothing to load; the store methods refuse."""
    return rows(make, [(m, (), {}, Exception) for m in ("save_to_sqlite", "commit_sqlite", "close_sqlite",
                                                         "create_sqlite_tables", "load_from_sqlite")] +
                [("set_database", (), {}, None), ("open_sqlite", ("extra",), {}, TypeError),
                 ("remove_sqlite_tables", ("extra",), {}, TypeError)])


NAN, INF, BIG = float("nan"), float("inf"), 10 ** 400
ODD = [np.zeros((0, 3)), np.ones((4, 3), complex), np.ones((4, 3), np.float16), np.ones((4, 3), ">f4"),
       np.ones((4, 6))[:, ::2], np.array(3.0), np.array([object()] * 4, dtype=object)]

DP = np.linspace(0.0, 40.0, 9)
GRIDS = [np.zeros((4, 5)) - 1e6, np.zeros((4, 5)), np.zeros((4, 5)) + 1e6]

TABLES = {
    "survey": [
        ("initialize without geometry", lambda: Survey("s"), lambda s: s.initialize(), Exception),
        ("geometry of strings", lambda: laid_survey({k: "x" for k in cube_fixtures.survey_geometry()}),
         lambda s: s.initialize(), Exception),
        ("geometry with NaN corner", lambda: laid_survey(dict(cube_fixtures.survey_geometry(), P2_CRSX=float("nan"))),
         lambda s: s.initialize(), EITHER),
        ("geometry with huge line number", lambda: laid_survey(dict(cube_fixtures.survey_geometry(), P2_XLNO=HUGE)),
         lambda s: s.initialize(), EITHER),
        ("geometry of a liar", lambda: laid_survey(Liar([], 12)), lambda s: s.initialize(), Exception),
        ("plot before initialize", lambda: Survey("s"), lambda s: s.make_plot(), Exception),
        ("copy under a list name", survey, lambda s: s.copy_object(["n"]), EITHER),
    ],
    "cube": [
        ("move to a numeric string", cube, lambda c: c.move_section("iline", "112"), TypeError),
        ("move to None", cube, lambda c: c.move_section("xline", None), TypeError),
        ("move to NaN", cube, lambda c: c.move_section("depth", float("nan")), ValueError),
        ("move half a step before the first inline", cube, lambda c: c.move_section("iline", 99), ValueError),
        ("move past the last depth", cube, lambda c: c.move_section("depth", 301), ValueError),
        ("move to a huge int", cube, lambda c: c.move_section("iline", HUGE), ValueError),
        ("move to the last inline", cube, lambda c: c.move_section("iline", 120), None),
        ("move with the current property missing", cube_without_current, lambda c: c.move_section("iline", 112),
         KeyError),
        ("move of an unknown type", cube, lambda c: c.move_section("bogus", 1), KeyError),
        ("report at a huge position", cube, lambda c: c.print_section_val("iline", (HUGE, 0)), IndexError),
        ("report at a negative position", cube, lambda c: c.print_section_val("iline", (-1, 0)), IndexError),
        ("report at a liar position", cube, lambda c: c.print_section_val("iline", Liar([1, 2, 3], 2)),
         ValueError),
        ("translate to 1e308", cube, lambda c: c.translate_xyz(0, 0, 1e308), ValueError),
        ("translate by inf", cube, lambda c: c.translate_xyz(float("inf"), 0, 0), ValueError),
        ("translate by a string", cube, lambda c: c.translate_xyz("1", 0, 0), TypeError),
        ("translate by a huge int", cube, lambda c: c.translate_xyz(HUGE, 0, 0), EITHER),
        ("vidx without IL_LAST", bare_cube, lambda c: c.make_from_vidx(vidx_with(IL_LAST=KeyError), survey()),
         KeyError),
        ("vidx with DP_LAST NaN", bare_cube, lambda c: c.make_from_vidx(vidx_with(DP_LAST=float("nan")), survey()),
         ValueError),
        ("vidx with a zero increment", bare_cube, lambda c: c.make_from_vidx(vidx_with(XL_NCRT=0), survey()),
         ValueError),
        ("vidx with a huge first line", bare_cube, lambda c: c.make_from_vidx(vidx_with(IL_FRST=10 ** 400), survey()),
         OverflowError),
        ("vidx with a huge count", bare_cube, lambda c: c.make_from_vidx(vidx_with(IL_AMNT=10 ** 400), survey()),
         OverflowError),
        ("vidx with a wrong-shape array", bare_cube,
         lambda c: c.make_from_vidx(cube_fixtures.make_vidx(), survey(), array3d=np.zeros((2, 2, 2))), ValueError),
        ("vidx with a string array", bare_cube,
         lambda c: c.make_from_vidx(cube_fixtures.make_vidx(), survey(), array3d=np.full((11, 21, 51), "a")),
         TypeError),
        ("property of the wrong shape", cube, lambda c: c.add_property("p", array=np.zeros((1, 2, 3))), EITHER),
        ("section of a missing property", cube, lambda c: c.get_section("nothing", "iline", 110), KeyError),
        ("move a flipped cube to an unflipped depth", lambda: changed(cube(), "flip_depth"),
         lambda c: c.move_section("depth", 200), ValueError),
        ("move a flipped cube to a flipped depth", lambda: changed(cube(), "flip_depth"),
         lambda c: c.move_section("depth", -200), None),
    ],
    "slabpicture": [
        ("move to a numeric string", lambda: cube().slabpicture["iline"]["viewer"],
         lambda v: v.move_section(110, "112"), TypeError),
        ("move from None", lambda: cube().slabpicture["iline"]["viewer"], lambda v: v.move_section(None, 112),
         TypeError),
        ("move outside the cube", lambda: cube().slabpicture["xline"]["viewer"], lambda v: v.move_section(20, 31),
         ValueError),
        ("move to inf", lambda: cube().slabpicture["depth"]["viewer"], lambda v: v.move_section(200, float("inf")),
         ValueError),
        ("move within the cube", lambda: cube().slabpicture["depth"]["viewer"], lambda v: v.move_section(200, 104),
         None),
        ("made on a cube without sections", lambda: cube_fixtures.make_cube(sections=False),
         lambda c: SlabPicture(c, "iline"),
         Exception),
        ("made for an unknown type", cube, lambda c: SlabPicture(c, 5), Exception),
        ("made for an unknown type", cube, lambda c: c.make_image_3d("bogus"), Exception),
    ],
    "slabsheet": [
        ("move to a numeric string", lambda: SlabSheet(cube(), "iline"), lambda v: v.move_section(110, "112"),
         TypeError),
        ("move outside the cube", lambda: SlabSheet(cube(), "depth"), lambda v: v.move_section(200, -5), ValueError),
        ("made on a cube with a huge count", lambda: with_vidx(cube(), IL_AMNT=HUGE),
         lambda c: SlabSheet(c, "iline"), OverflowError),
    ],
    "boxframe": [
        ("cage of a cube with a huge count", lambda: with_vidx(cube(), XL_AMNT=10 ** 400),
         lambda c: Cage().transform_to_cube(c), OverflowError),
        ("cage of a cube without records", bare_cube, lambda c: Cage().transform_to_cube(c), AttributeError),
        ("cage with a positional argument", cube, lambda c: Cage(1), EITHER),
    ],
    "bartender": [
        ("threads 2.0", Scene, prop_from(2.0), ValueError),
        ("threads 1.5", Scene, prop_from(1.5), ValueError),
        ("threads 0", Scene, prop_from(0), ValueError),
        ("threads NaN", Scene, prop_from(float("nan")), ValueError),
        ("threads a string", Scene, prop_from("2"), TypeError),
        ("threads huge", Scene, prop_from(HUGE), OverflowError),
        ("mask threads 2.0", Scene, mask_with(2.0), ValueError),
        ("mask threads None", Scene, mask_with(None), TypeError),
        ("unknown cube", Scene, lambda s: s.bt.prop_from_gsurf_worker("nowhere", "top", "amp", 1), KeyError),
        ("empty surface list", Scene, lambda s: s.bt.prop_from_gsurf_worker("cube", "", "amp", 1), KeyError),
        ("translate an unknown object", Scene,
         lambda s: s.bt.object_translate_xyz_worker("nowhere", 1, 1, 1, 1, 1, 1), KeyError),
        ("translate by strings", Scene, lambda s: s.bt.object_translate_xyz_worker("cube", "a", 0, 0, 1, 1, 1),
         TypeError),
        ("line function with a huge inline", lambda: None,
         lambda _: cube_prop_line(HUGE, 5, 9, DP, GRIDS, GRIDS), Exception),
        ("line function with a liar grid list", lambda: None,
         lambda _: cube_prop_line(0, 5, 9, DP, Liar(GRIDS, 1), Liar(GRIDS, 5)), EITHER),
        ("mask line with a string count", lambda: None, lambda _: mask_line(0, "5", 9, DP, GRIDS[1]), TypeError),
        ("mask line with NaN depths", lambda: None, lambda _: mask_line(0, 5, 9, DP * np.nan, GRIDS[1]), EITHER),
    ],
    "visual": [
        ("edge widths of the wrong length", markers, lambda m: m.easy_update(edge_width=np.array([1.0, 2.0])),
         ValueError),
        ("sizes of the wrong length", markers, lambda m: m.easy_update(size=np.array([1.0, 2.0, 3.0])), ValueError),
        ("face colours of the wrong length", markers, lambda m: m.easy_update(face_color=np.ones((3, 4))),
         ValueError),
        ("an unknown symbol", markers, lambda m: m.easy_update(symbol="bogus"), ValueError),
        ("a bad colour", markers, lambda m: m.easy_update(edge_color="no colour"), ValueError),
        ("positions of strings", markers, lambda m: m.easy_update(pos=np.full((4, 3), "a")), TypeError),
        ("positions of one column", markers, lambda m: m.easy_update(pos=np.zeros((4, 1))), ValueError),
        ("a list of positions", markers, lambda m: m.easy_update(pos=[[0, 0, 0]]), TypeError),
        ("sizes of strings", markers, lambda m: m.easy_update(size="big"), TypeError),
        ("no positions at all", markers, lambda m: m.easy_update(pos=np.zeros((0, 3))), None),
        ("fewer positions", markers, lambda m: m.easy_update(pos=np.zeros((2, 3))), None),
        ("select by a liar", markers, lambda m: m.select_markers(Liar([True] * 9, 4)), Exception),
        ("select out of range", markers, lambda m: m.select_markers([HUGE]), IndexError),
    ],
    "point": [
        ("3D markers without vertexes", lambda: Point("p"), lambda p: p.make_vs3d(), AssertionError),
        ("2D markers without vertexes", lambda: Point("p"), lambda p: p.make_vs2d(), TypeError),
        ("vertexes of strings", lambda: Point("p"), lambda p: p.set_vertexes(np.full((3, 3), "a")), EITHER),
        ("translate by a string", points, lambda p: p.translate_xyz("a", 0, 0), Exception),
        ("translate by NaN", points, lambda p: p.translate_xyz(float("nan"), 0, 0), EITHER),
        ("property of the wrong length", points, lambda p: p.add_property("bad", array=np.zeros(9)), Exception),
        ("current property missing", points, lambda p: p.set_current_property(prop_name="nothing"), EITHER),
        ("style of the wrong symbol", lambda: changed(points(), "atom_style.update", symbol="bogus"),
         lambda p: p.update_style_vs(), ValueError),
        ("crop by an empty polygon", points, lambda p: p.crop_by_polygon(np.zeros((0, 2))), EITHER),
        ("clip by a string range", points, lambda p: p.clip_by_prop_range("depth", "a", "b"), EITHER),
    ],
    "surface": [
        ("grid of the wrong shape", lambda: Gsurface("g"),
         lambda s: (s.set_survey(survey_support.make_survey()), s.set_dict_sidx(gsurface_support.sidx()),
                    s.init_corners(), s.set_gridz(np.zeros((2, 2)))), EITHER),
        ("translate by a string", surface, lambda s: s.translate_xyz("a"), Exception),
        ("translate by inf", surface, lambda s: s.translate_xyz(float("inf")), EITHER),
        ("translate with six values", surface, lambda s: s.translate_xyz(1, 1, 1, 1, 1, 1), TypeError),
        ("visual without a grid", lambda: Gsurface("g"), lambda s: s.make_vs3d(), Exception),
        ("property of strings", surface, lambda s: s.add_property("t", array=np.full((4, 5), "a")), EITHER),
    ],
    "label": [
        ("scale of letters", labels, lambda lab: lab.set_text_style(dict(lab.text_style, scale=["a", "b"]),
                                                                    update_plots=True), ValueError),
        ("scale with None", labels, lambda lab: lab.set_text_style(dict(lab.text_style, scale=[None, 1]),
                                                                   update_plots=True), ValueError),
        ("stored scale of letters, then restyled", lambda: styled_labels(scale=["a", "b"]),
         lambda lab: lab.update_style_vs(), ValueError),
        ("stored scale of letters, then a new visual", lambda: styled_labels(scale=["a", "b"]),
         lambda lab: lab.make_vs3d("other"), ValueError),
        ("scale of numeric strings", labels, lambda lab: lab.set_text_style(dict(lab.text_style, scale=["2", "3"]),
                                                                            update_plots=True), None),
        ("scale of one member", labels, lambda lab: lab.set_text_style(dict(lab.text_style, scale=[2]),
                                                                       update_plots=True), IndexError),
        ("colour of words", lambda: styled_labels(color=["red", "green", "blue"]), lambda lab: lab.update_style_vs(),
         TypeError),
        ("font size of a word", lambda: styled_labels(font_size="big"), lambda lab: lab.update_style_vs(),
         ValueError),
        ("visual without texts", lambda: Label("l"), lambda lab: lab.make_vs3d(), Exception),
        ("labels of a liar", lambda: changed(labels(), "set_labels", Liar(["a"] * 9, 4)),
         lambda lab: lab.make_vs3d("v"), EITHER),
        ("3D markers without vertexes", lambda: Label("l"), lambda lab: lab.make_markers(), EITHER),
        ("keep by a liar selection", labels, lambda lab: lab.keep_vertexes(Liar([True] * 9, 4)), ValueError),
        ("keep by int flags", labels, lambda lab: lab.keep_vertexes(np.array([1, 0, 1, 0])), ValueError),
        ("keep by too few flags", labels, lambda lab: lab.keep_vertexes(np.array([True, False])), ValueError),
        ("keep by a 0-d flag", labels, lambda lab: lab.keep_vertexes(np.array(True)), ValueError),
    ] + label_cut_rows(),
}

# ------------------------------------------------- every other public method
# Writers get a path in a folder of this child's own (removed at exit), and
# each call is hostile in another argument or in the object's state.
TMP = tempfile.mkdtemp(prefix="hostile")
atexit.register(shutil.rmtree, TMP, True)


def out(name):
    return os.path.join(TMP, name)


def cube_with(**records):
    c = cube()
    for name, value in records.items():
        setattr(c, name, value)
    return c


TABLES["survey"] += store_rows(survey) + rows(survey, [
    ("set_geometry", (Liar([], 3),), {}, EITHER), ("make_plot", (), {"bogus": 1}, TypeError),
    ("initialize", (1,), {}, TypeError)])
TABLES["cube"] += store_rows(cube) + rows(cube, [
    ("add_aline_section", (None,), {}, EITHER), ("add_aline_section", ({"name": "a"},), {}, EITHER),
    ("calc_prop_percentile", (1,), {}, TypeError), ("extract_subset", ({}, "vel"), {}, EITHER),
    ("extract_subset", (vidx_with(IL_AMNT=BIG), "vel"), {}, EITHER), ("flip_depth", (1,), {}, TypeError),
    ("get_aline_info", (None,), {}, EITHER), ("plot_aline_image", ({"data": ODD[1]},), {}, EITHER),
    ("get_cage_vertexes", (1,), {}, TypeError), ("get_cell_number", (1,), {}, TypeError),
    ("make_traces_ln", (1,), {}, TypeError), ("make_traces_xy", (1,), {}, TypeError),
    ("get_traces_ln", (1,), {}, TypeError), ("get_traces_xy", (1,), {}, TypeError),
    ("init_colormap", (1,), {}, TypeError), ("init_origin", (1,), {}, TypeError),
    ("init_section_number", (1,), {}, TypeError), ("init_xyz_range", (1,), {}, TypeError),
    ("make_cage_vertexes", (1,), {}, TypeError), ("make_colormap", (NAN,), {}, EITHER),
    ("make_from_vxyz", ({"bogus": 1}, None), {}, Exception), ("make_from_vxyz", (Liar([], 4), survey()), {}, Exception),
    ("plot_image_vs", (None,), {}, EITHER), ("update_texture", (ODD[1],), {}, EITHER),
    ("update_texture", (np.zeros((0, 0)),), {}, EITHER), ("refresh_section", (1,), {}, TypeError),
    ("remove_property", (["vel"],), {}, EITHER), ("rename_property", ("vel", None), {}, EITHER),
    ("rename_property", ("nothing", "x"), {}, EITHER), ("set_clip", ("vel", NAN, INF), {}, EITHER),
    ("set_gradient", ("vel", "no such map"), {}, EITHER), ("set_section_number", (Liar([], 3),), {}, EITHER),
    ("set_section_number", ({"iline": "112"},), {}, EITHER), ("set_vidx_dict", (None,), {}, EITHER),
    ("set_vxyz_dict", (Liar([], 2),), {}, EITHER), ("update_plots_by_prop", (1,), {}, TypeError),
    ("set_current_property", (), {"prop_name": ["vel"]}, EITHER), ("calc_prop_percentile", (), {}, None),
    ("load_from_sqlite_vidx", (None,), {}, EITHER), ("load_from_sqlite_vxyz", (None,), {}, EITHER),
    ("load_from_sqlite_secno", (None,), {}, EITHER), ("load_from_sqlite_props", (None,), {}, EITHER),
    ("load_from_sqlite_cprop", (None,), {}, EITHER),
    ("write_segy", (out("a.sgy"),), {"prop_name": ["vel"]}, Exception),
    ("write_javaseis", (out("a.js"),), {"prop_name": "nothing"}, Exception),
    ("write_sgmt", (None,), {}, Exception), ("write_vidx", (None,), {}, Exception),
    ("write_ost_parms", (out("a.parms"),), {"prop_name": "nothing"}, Exception),
    ("write_voxet", (out("a.vo"),), {"prop_names": [BIG]}, Exception)])
TABLES["cube"] += rows(lambda: cube_with(dict_vidx={}), [("get_cell_number", (), {}, Exception),
                                                         ("make_cage_vertexes", (), {}, EITHER),
                                                         ("init_xyz_range", (), {}, EITHER)])
TABLES["cube"] += rows(bare_cube, [("make_image_3d", ("iline",), {}, Exception), ("plot_cage_vs", (), {}, Exception),
                                   ("make_traces_ln", (), {}, Exception), ("refresh_section", (), {}, EITHER),
                                   ("load_from_sqlite", ("cube",), {}, Exception)])
SECTION = lambda: cube().slabpicture["iline"]["viewer"]  # noqa: E731
TABLES["slabpicture"] += rows(SECTION, [
    ("update_texture", (), {"bogus": 1}, TypeError), ("prepare_data", (None, "iline"), {}, Exception),
    ("query_in_3d", (None, None), {}, Exception)] + [("update_texture", (odd,), {}, EITHER) for odd in ODD])
TABLES["slabsheet"] += rows(lambda: SlabSheet(cube(), "iline"), [
    ("update_texture", (), {"bogus": 1}, TypeError), ("prepare_texture", (None, "iline"), {}, Exception)] +
    [("update_texture", (odd,), {}, EITHER) for odd in ODD])
TABLES["boxframe"] += rows(lambda: cube().cage["viewer"], [("query_in_3d", (None, None), {}, Exception),
                                                            ("transform_to_cube", (None,), {}, Exception)])
TABLES["visual"] += rows(markers, [("query_in_3d", (None, None), {}, Exception),
                                   ("select_markers", (np.array([True] * 4, dtype=">u1"),), {}, EITHER)] +
                         [("easy_update", (), {"pos": odd}, EITHER) for odd in ODD] +
                         [("easy_update", (), {"size": odd}, EITHER) for odd in ODD])


def point_rows(make):
    return store_rows(make) + rows(make, [
        ("calc_line_numbers", (1,), {}, TypeError), ("flip_depth", (1,), {}, TypeError),
        ("flip_vertexes_negative", (1,), {}, TypeError), ("get_tuple_atom", (1,), {}, TypeError),
        ("get_vertexes", (1,), {}, TypeError), ("init_property", (1,), {}, TypeError),
        ("make_vertexes", (1,), {}, TypeError), ("make_xyz_range", (1,), {}, TypeError),
        ("prepare_atom_style", (1,), {}, TypeError), ("print_properties", (None,), {}, EITHER),
        ("remove_property", ({},), {}, EITHER), ("rename_property", ("depth", BIG), {}, EITHER),
        ("set_atom_style", (Liar([], 3),), {}, EITHER), ("set_axes", (NAN,), {}, EITHER),
        ("set_clip", ("depth", INF, NAN), {}, EITHER), ("set_gradient", ("depth", 5), {}, EITHER),
        ("set_xplot_prop", (["depth"],), {}, EITHER), ("set_xyz_range", (Liar([1.0] * 9, 6),), {}, EITHER),
        ("translate_plot", (1,), {}, TypeError), ("update_plots_by_prop", ("nothing",), {}, EITHER),
        ("update_prop_percentiles", ("nothing",), {}, EITHER), ("update_property", ("depth", ODD[1]), {}, EITHER),
        ("update_property", ("depth", np.zeros(9)), {}, EITHER), ("update_vs2d", (), {"pos": ODD[0]}, EITHER),
        ("update_vs3d", (), {"pos": ODD[1]}, EITHER), ("update_vs3d", (), {"face_color": "no colour"}, EITHER),
        ("make_colormap", (NAN,), {}, EITHER), ("load_from_sqlite_vtx", (None,), {}, EITHER),
        ("load_from_sqlite_atom", (None,), {}, EITHER), ("load_from_sqlite_props", (None,), {}, EITHER),
        ("load_from_sqlite_cprop", (None,), {}, EITHER), ("write_ascii", (out("p.txt"),), {"bogus": 1}, TypeError)] +
        [("set_vertexes", (odd,), {}, EITHER) for odd in ODD] +
        [("add_property", ("odd",), {"array": odd}, EITHER) for odd in ODD] +
        [("translate_xyz", (v, 0, 0), {}, EITHER) for v in (BIG, -BIG, np.float16(1), np.array(1.0))])


TABLES["point"] += point_rows(points)
TABLES["label"] += point_rows(labels) + rows(labels, [
    ("load_from_sqlite_lbl", (None,), {}, EITHER), ("load_from_sqlite_tsty", (None,), {}, EITHER),
    ("make_text_visual", (BIG,), {}, EITHER), ("make_text_visual", (NAN,), {}, EITHER),
    ("prepare_text_style", (1,), {}, TypeError), ("set_font", ("not a font",), {}, EITHER),
    ("set_labels", (Liar(["a"], 4),), {}, EITHER), ("set_text_style", ({},), {"update_plots": True}, Exception)])
TABLES["surface"] += rows(surface, [
    ("flip_gridz", (1,), {}, TypeError), ("init_origin", (1,), {}, TypeError), ("make_xyz_range", (1,), {}, TypeError),
    ("open_sqlite", ("extra",), {}, TypeError), ("save_to_sqlite", (), {}, Exception),
    ("load_from_sqlite", ("g",), {}, Exception), ("load_from_sqlite_sidx", (None,), {}, EITHER),
    ("load_from_sqlite_gridz", (None,), {}, EITHER), ("copy_object", (["n"],), {}, EITHER)] +
    [("set_gridz", (odd,), {}, EITHER) for odd in ODD] + [("translate_xyz", (BIG,), {}, EITHER)])
TABLES["bartender"] += rows(Scene, []) + [
    ("{} with an extra argument".format(m), Scene, (lambda s, m=m: getattr(s.bt, m)("extra", "more", 1, 2, 3, 4, 5, 6,
                                                                                   7, 10)), TypeError)
    for m in ("create_mask_by_gsurf", "create_prop_from_gsurf", "cut_aline_section", "export_javaseis", "export_parms",
              "export_segy", "export_voxet", "export_zgy", "extract_subcube", "import_javaseis", "import_parms",
              "import_segy", "import_voxet", "import_zgy", "new_from_vidx", "object_flip_depth",
              "object_translate_xyz", "open_copy_property", "open_face_change", "open_section_player")] + [
    ("new_from_vidx_worker of a huge count", Scene,
     lambda s: s.bt.new_from_vidx_worker(vidx_with(IL_AMNT=BIG), "n", "p", "depth"), Exception),
    ("extract_subcube_worker of an unknown cube", Scene, lambda s: s.bt.extract_subcube_worker("x", "n", {}), KeyError),
    ("object_flip_depth_worker of a list", Scene, lambda s: s.bt.object_flip_depth_worker(["cube"]), TypeError),
    ("cut_aline_section_worker of None", Scene, lambda s: s.bt.cut_aline_section_worker(None, None, None), Exception),
    ("perform_face_change at a huge section", Scene,
     lambda s: s.bt.perform_face_change(True, "cube", "amp", "xline", BIG, NAN, INF, 0.5), EITHER),
    ("copy_property_worker of nothing", Scene, lambda s: s.bt.copy_property_worker(None, None, None), Exception),
    ("export_segy_worker to a bad name", Scene, lambda s: s.bt.export_segy_worker("nowhere", out("x.sgy"), "p"),
     Exception),
    ("import_voxet_worker of a missing file", Scene, lambda s: s.bt.import_voxet_worker(out("none.vo"), ["p"], "n"),
     Exception),
]


# ------------------------------------------------------- memory and doors
# Copies that cannot be allocated: the interpreter's MemoryError, nothing
# changed. A view of terabytes (no memory behind it) never fits; a copy of a
# real array fails under an address-space limit just above the child's use
# (RLIMIT_AS binds root too).

def terabytes(value, shape):
    """`value` repeated to `shape` as a read-only view: no memory behind it."""
    return np.broadcast_to(value, shape)


def near_memory_limit(call, headroom=32 << 20):
    """`call` run with the address space limited to what the child maps now plus `headroom`."""
    def run(obj):
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        with open("/proc/self/statm") as statm:
            mapped = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (mapped + headroom, hard))
        try:
            return call(obj)
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    return run


def without_plotting_libraries(call):
    """`call` as a host without matplotlib and shapely runs it: the native polygon crop."""
    def run(obj):
        flags = ("point_in_polygon_use_mpltpath", "point_in_polygon_use_shapely")
        saved = [getattr(point_module, flag) for flag in flags]
        for flag in flags:
            setattr(point_module, flag, False)
        try:
            return call(obj)
        finally:
            for flag, value in zip(flags, saved):
                setattr(point_module, flag, value)
    return run


def cube_holding(values):
    """A cube whose property "vel" holds `values` as they are."""
    c = cube()
    c.prop["vel"]["array3d"] = values
    return c


def points_at(xyz):
    """A point set whose vertexes record holds `xyz` as it is."""
    p = points()
    p.vertexes["xyz"] = xyz
    return p


def pick_in(pixels):
    """A click on a section whose identifier render gives `pixels`."""
    return lambda v: v.query_in_3d(ScriptedCanvas(v, pixels), SimpleNamespace(pos=(10, 10)))


TABLES["memory"] = [
    ("percentiles of a property view of terabytes",
     lambda: cube_holding(terabytes(np.float32(1), (10 ** 5, 10 ** 5, 10 ** 4))),
     lambda c: c.calc_prop_percentile(), MemoryError),
    ("percentiles of every other depth near the memory limit",
     lambda: cube_holding(np.zeros((32, 64, 8192))[:, :, ::2]),
     near_memory_limit(lambda c: c.calc_prop_percentile()), MemoryError),
    ("native crop of vertexes of terabytes", lambda: points_at(terabytes(np.zeros(3), (10 ** 13, 3))),
     without_plotting_libraries(lambda p: p.crop_by_polygon(SQUARE)), MemoryError),
    ("pick in rendered pixels of terabytes", SECTION, pick_in(terabytes(np.uint8(0), (10 ** 7, 10 ** 7, 4))),
     MemoryError),
    ("line function on depths of terabytes", lambda: None,
     lambda _: cube_prop_line(0, 5, 9, terabytes(np.float32(0), (10 ** 14,)), GRIDS, GRIDS), MemoryError),
    # a refused move puts back the origin it held: a lookup of it that found
    # no memory must not be taken for an origin the object did not have
    ("a refused cube move whose origin lookup finds no memory",
     lambda: failing_lookup(changed(cube(), "translate_xyz", 0, 0, 0), "origin_xyz"),
     lambda c: c.translate_xyz(0, 0, 1.8e19), MemoryError),
    ("a refused surface move whose origin lookup finds no memory",
     lambda: failing_lookup(changed(surface(), "translate_xyz", 0, 0, 0), "origin_ln"),
     lambda s: s.translate_xyz(0, 0, 1.8e19), MemoryError),
]


class Unspeakable:
    """A value whose str and repr hold a lone surrogate, which UTF-8 cannot encode."""

    def __repr__(self):
        return "\ud800"

    __str__ = __repr__


# Doors: every value native code converts gives a clear Python error (never
# pybind11's text), and values a visual would take but never draw are refused
# before anything changes.
TABLES["doors"] = [
    ("a section image of a type that cannot be encoded", cube, lambda c: c.make_image_3d("\ud800"), KeyError),
    ("a section picture of a type that cannot be encoded", cube, lambda c: SlabPicture(c, "\ud800"), KeyError),
    ("a section sheet of a type that cannot be encoded", cube, lambda c: SlabSheet(c, "\ud800"), KeyError),
    ("a move to a number that cannot be printed", cube, lambda c: c.move_section("iline", Unspeakable()), TypeError),
    ("a translation by a number that cannot be printed", cube, lambda c: c.translate_xyz(Unspeakable(), 0, 0),
     TypeError),
    ("a picture move to a number that cannot be printed", SECTION,
     lambda v: v.move_section(110, Unspeakable()), TypeError),
    ("a pick on image data of a negative size", lambda: changed(SECTION(), "__setattr__", "_data",
                                                                SimpleNamespace(size=-1, shape=(1, 1))),
     pick_in(None), ValueError),
    ("a polygon vertex that cannot be printed", points, lambda p: p.crop_by_polygon([(0, 0), (1, 0), Unspeakable()]),
     ValueError),
    ("label positions of shape (4, 3, 2)", labels, lambda lab: lab.update_vs3d(pos=np.zeros((4, 3, 2))), ValueError),
    ("label positions of strings", labels, lambda lab: lab.update_vs3d(pos=np.full((4, 3), "a")), TypeError),
    ("label positions with a colour that is none", labels,
     lambda lab: lab.update_vs3d(pos=XYZ + 1, face_color="no colour"), ValueError),
    ("a surface moved by an array of one depth", surface, lambda s: s.translate_xyz(0, 0, np.array([5.0])),
     ValueError),
] + [("a crop of vertexes of " + name, (lambda dtype=dtype: points_at(XYZ.astype(dtype))),
      lambda p: p.crop_by_polygon(SQUARE), TypeError)
     for name, dtype in (("objects", object), ("strings", str), ("complex numbers", complex))]
