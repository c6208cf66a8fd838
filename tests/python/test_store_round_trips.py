"""Every object that can be saved loads back equal: each kind in odd but
legal states (no properties, every dtype, NaN, hostile texts, changed
styles, no current property, flipped depths, no vertexes, cut to none)
goes through a real project store into a fresh object, and every record
and array the object holds is compared. A point set's properties keep their
own lengths when its vertexes are replaced; a surface whose grid has no node
ranges over NaN depths.

Not compared: visuals, the store itself, change stamps (a load stamps by
its `save` flag), colour maps (made again by the load) and what the
objects document as not stored (percentiles, a label set's properties,
current property and atom style, its font)."""
import numpy as np
import pytest

import cube_fixtures
from gsurface_support import laid_surface
from korvo_plugins.dezirezo.survey import Survey
from korvo_plugins.gogsurf.surface import Gsurface
from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.zedirid.label import Label
from korvo_plugins.zedirid.utils import TEXT_STYLE
from store_support import load_as_host, save_as_host, small_set

NOT_STATE = {"db_sqlite", "db_sqlite_file", "vs2d", "vs3d", "style_pages", "survey"}
DERIVED = ("colormap", "colormap_vs", "colorLut", "arrayPercentiles")
NUMBER = (int, float, np.integer, np.floating)
TEXTS = ["", "a\nb", "é 日本", " "]


def assert_same(got, want, where):
    if isinstance(want, np.ndarray):
        assert type(got) is np.ndarray and got.dtype == want.dtype and got.shape == want.shape, where
        if want.dtype.kind == "O":
            assert list(got.ravel()) == list(want.ravel()), where
        else:
            assert got.tobytes() == want.tobytes(), where
    elif isinstance(want, dict):
        keys = [k for k in want if not str(k).endswith(("LMT", "LST")) and k not in DERIVED]
        assert isinstance(got, dict) and all(k in got for k in keys), "{}: keys {}".format(where, list(got))
        for k in keys:
            assert_same(got[k], want[k], "{}[{!r}]".format(where, k))
    elif isinstance(want, (list, tuple)):
        assert type(got) is type(want) and len(got) == len(want), where
        for i, (g, w) in enumerate(zip(got, want)):
            assert_same(g, w, "{}[{}]".format(where, i))
    elif isinstance(want, NUMBER) and not isinstance(want, bool):
        # a record rebuilt by the load may hold numpy numbers for Python ones
        assert isinstance(got, NUMBER) and (got == want or (got != got and want != want)), where
    else:
        assert type(got) is type(want) and got == want, where


def state(obj):
    return {k: v for k, v in vars(obj).items() if k not in NOT_STATE}


def assert_round_trip(tmp_path, obj, fresh, save=False):
    want = state(obj)
    back = load_as_host(fresh, save_as_host(obj, tmp_path / "project.db"), save)
    got = state(back)
    assert set(got) >= set(want)
    for key in want:
        assert_same(got[key], want[key], "{}.{}".format(obj.name, key))
    return back


# ------------------------------------------------------------ point sets

def assert_round_trip_on_its_survey(tmp_path, obj, cls):
    """Round trip into a fresh `cls` that is given the survey first, as the
    host gives it to every cube and surface it loads."""
    fresh = cls(obj.name)
    fresh.set_survey(obj.survey)
    assert_round_trip(tmp_path, obj, fresh)


def point(xyz=((1.0, 2.0, -3.0), (4.0, np.nan, -6.0), (7.0, 8.0, -9.0)), dtype=np.float32, name="wells"):
    return small_set(Point, name, np.array(xyz, dtype))


def point_every_dtype():
    p = point(name="wells é\n")
    for dt in ("f2", "f4", "f8", "i1", "i2", "i4", "i8", "u1", "u2", "u4", "u8", "?"):
        p.add_property("p " + dt, array=np.arange(3).astype(dt), clip=[0, 2], gradient="grey")
    p.add_property("nan", array=np.array([np.nan, np.inf, -np.inf]))
    p.add_property("texts é\n", array=np.array(TEXTS[:3], object))
    p.set_current_property(prop_name="nan")
    p.atom_style["size"] = 3
    p.atom_style["symbol"] = "x"
    return p


def point_without_current_property():
    p = point(dtype=np.float64)
    p.add_property("a", array=np.ones(3))
    p.current_property = None
    p.flip_depth()
    return p


def point_cut_to_none():
    p = point_every_dtype()
    p.clip_by_prop_range("p f8", 100, 200)
    return p


def point_without_vertexes():
    p = Point("wells")
    p.atom_style["size"] = 4
    return p


def point_with_vertexes(rows):
    """point_every_dtype whose vertexes were replaced by `rows` others: its
    properties keep their three values (a property may hold any number)."""
    p = point_every_dtype()
    p.set_vertexes(np.arange(3.0 * rows, dtype=np.float32).reshape(rows, 3))
    if rows:
        p.set_xyz_range()
    return p


def point_with_properties_before_vertexes():
    p = Point("wells")
    p.add_property("seven", array=np.arange(7.0))
    p.add_property("one", array=np.array(2.5))
    p.set_vertexes(np.ones((3, 3)))
    p.set_xyz_range()
    return p


POINTS = {"no property": point, "every dtype": point_every_dtype,
          "no current property, flipped": point_without_current_property,
          "cut to no vertex": point_cut_to_none, "no vertexes": point_without_vertexes,
          "vertexes replaced by fewer": lambda: point_with_vertexes(2),
          "vertexes replaced by more": lambda: point_with_vertexes(5),
          "vertexes replaced by none": lambda: point_with_vertexes(0),
          "properties before vertexes": point_with_properties_before_vertexes}


@pytest.mark.parametrize("make", POINTS.values(), ids=list(POINTS))
@pytest.mark.parametrize("save", [False, True])
def test_point_sets(tmp_path, make, save):
    obj = make()
    assert_round_trip(tmp_path, obj, Point(obj.name), save)



def test_a_property_added_during_a_load_is_checked_as_any(tmp_path):
    """Only the stored rows go back at their saved lengths: a property the
    host adds of its own while they are put in is checked as always."""
    saved = point_with_vertexes(2)
    path = save_as_host(saved, tmp_path / "p.db")
    refused = []

    class HostRecord(dict):
        def __setitem__(self, key, value):
            super().__setitem__(key, value)
            if key != "extra" and not refused:
                try:
                    back.add_property("extra", array=np.zeros(7))
                except ValueError as exc:
                    refused.append(exc)

    back = Point(saved.name)
    back.prop = HostRecord()
    load_as_host(back, path, save=False)
    assert len(refused) == 1 and "extra" not in back.prop
    assert {len(record["array1d"]) for record in back.prop.values()} == {3}  # the stored rows as saved

# ------------------------------------------------------------ label sets

def label(texts=TEXTS, rows=4):
    lab = small_set(Label, "labels", np.arange(3.0 * rows).reshape(rows, 3), texts=texts)
    lab.set_text_style(dict(TEXT_STYLE, font_size=31, color=[1, 2, 3, 4]))
    return lab


def label_cut_to_none():
    lab = label(np.array(TEXTS))
    lab.add_property("d", array=np.arange(4.0))
    lab.clip_by_prop_range("d", 10, 20)
    lab.prop.clear()            # properties stay in memory only
    return lab


def label_without_vertexes():
    lab = Label("labels")
    lab.set_text_style(dict(TEXT_STYLE))
    return lab


LABELS = {"texts list": label, "texts array": lambda: label(np.array(TEXTS)),
          "texts object array": lambda: label(np.array(TEXTS, object)),
          "cut to no vertex": label_cut_to_none, "no vertexes": label_without_vertexes}


@pytest.mark.parametrize("make", LABELS.values(), ids=list(LABELS))
def test_label_sets(qapp, tmp_path, make):
    back = assert_round_trip(tmp_path, make(), Label("labels"))
    assert set(back.text_style) - set(TEXT_STYLE) == {"QFont"}     # a new default font


# ------------------------------------------------------- cubes, surfaces

def cube_every_dtype():
    cube = cube_fixtures.make_cube(name="cube é", props=())
    vidx = cube.dict_vidx
    shape = (vidx["IL_AMNT"], vidx["XL_AMNT"], vidx["DP_AMNT"])
    for dt in ("f4", "f8", "i1", "i2", "i4", "u1", "u2"):
        cube.add_property("p " + dt, array=np.ones(shape, dt), clip=[0, 1], gradient="grey")
    nan = cube_fixtures.ramp(vidx)
    nan[0, 0, :] = np.nan
    cube.add_property("nan", array=nan)
    cube.set_current_property(prop_name="nan")
    cube.calc_prop_percentile()
    return cube


def cube_without_current_property():
    cube = cube_fixtures.make_cube(props=("v",))
    cube.current_property = None
    return cube


CUBES = {"every dtype": cube_every_dtype, "no property": lambda: cube_fixtures.make_cube(props=()),
         "no current property": cube_without_current_property}


@pytest.mark.parametrize("make", CUBES.values(), ids=list(CUBES))
def test_cubes(tmp_path, make):
    assert_round_trip_on_its_survey(tmp_path, make(), Cube)


def surface_with_nan_nodes():
    s = laid_surface()
    s.gridz["array"][0, :2] = np.nan
    s.set_xyz_range()
    return s


def surface_flipped_without_current_property():
    s = laid_surface()
    s.flip_gridz()
    s.set_xyz_range()
    s.current_property = None
    s.surf_style = dict(s.surf_style, opacity=0.25) if isinstance(s.surf_style, dict) else s.surf_style
    return s


def surface_without_property():
    s = laid_surface(with_property=False)
    s.set_xyz_range()
    return s


def surface_without_nodes(shape):
    s = laid_surface(grid=np.zeros(shape))
    s.set_xyz_range()
    return s


SURFACES = {"NaN nodes": surface_with_nan_nodes, "flipped, no current property": surface_flipped_without_current_property,
            "no property": surface_without_property,
            "grid of no node": lambda: surface_without_nodes((0, 0)),
            "grid of no inline": lambda: surface_without_nodes((0, 5)),
            "grid of no crossline": lambda: surface_without_nodes((4, 0))}


@pytest.mark.parametrize("make", SURFACES.values(), ids=list(SURFACES))
def test_gridded_surfaces(tmp_path, make):
    assert_round_trip_on_its_survey(tmp_path, make(), Gsurface)


def test_survey(tmp_path):
    survey = cube_fixtures.cube_survey("down", name="survey é\n")
    assert_round_trip(tmp_path, survey, Survey(survey.name))
