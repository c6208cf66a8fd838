"""Gridded surface persistence through the project store, and copies."""
import logging

import numpy as np
import pytest

from gsurface_support import depth_grid, laid_surface, sidx
from korvo.utils.envars import LMT_LST_DELTA
from korvo_plugins.gogsurf.dbsqlite import DBSQLite
from korvo_plugins.gogsurf.surface import Gsurface
from store_support import RecordingStore, load_as_host, save_as_host
from survey_support import make_survey


def saved_surface(tmp_path, grid=None, edit=None):
    """A surface with two properties saved to a project file; returns the
    surface and the file."""
    s = laid_surface(grid=grid)
    s.add_property("phase", array=np.linspace(-1, 1, 20, dtype=np.float32).reshape(4, 5), clip=[-0.5, 0.5],
                   gradient="viridis")
    s.set_current_property(prop_name="phase")
    s.surf_style.update(draw_edge=True, edge_color=[10, 20, 30, 255])
    if edit:
        edit(s)
    return s, save_as_host(s, tmp_path / "project.db")


def loaded(path, name="horizon", survey=True, save=False):
    s = Gsurface(name)
    if survey:
        s.set_survey(make_survey())
    return load_as_host(s, path, save)


GRIDS = {
    "float32 depths": depth_grid().astype(np.float32),
    "mixed signs": depth_grid() - 520.0,
    "with NaN": np.where(depth_grid() > 530, np.nan, depth_grid()),
}
EDITS = {
    "flipped": lambda s: s.flip_gridz(),
    "lifted above the datum": lambda s: s.translate_xyz(z=-1000.0),
    "moved": lambda s: s.translate_xyz(80.0, -60.0, 5.0),
}


@pytest.mark.parametrize("grid, edit", [(g, None) for g in GRIDS.values()] + [(None, e) for e in EDITS.values()],
                         ids=list(GRIDS) + list(EDITS))
def test_round_trip_restores_the_surface_bit_exact(tmp_path, grid, edit):
    s, path = saved_surface(tmp_path, grid, edit)
    back = loaded(path)
    assert back.gridz["array"].dtype == s.gridz["array"].dtype
    assert back.gridz["array"].tobytes() == s.gridz["array"].tobytes()
    assert back.dict_sidx_ln == s.dict_sidx_ln
    assert back.surf_style == s.surf_style
    assert back.current_property == "phase" and list(back.prop) == ["amp", "phase"]
    for name, record in s.prop.items():
        got = back.prop[name]
        assert got["array2d"].tobytes() == record["array2d"].tobytes()
        assert got["array2d"].dtype == record["array2d"].dtype
        assert got["colorClip"] == record["colorClip"] and got["colorGradient"] == record["colorGradient"]
    np.testing.assert_array_equal(back.corners_ln, s.corners_ln)
    np.testing.assert_allclose(back.corners_xy, s.corners_xy)
    np.testing.assert_array_equal(back.xyz_range, s.make_xyz_range())


@pytest.mark.parametrize("save, delta", [(False, LMT_LST_DELTA), (True, -LMT_LST_DELTA)])
def test_load_stamps_the_grid(tmp_path, save, delta):
    s, path = saved_surface(tmp_path)
    back = loaded(path, save=save)
    assert back.gridz["arrayLST"] - back.gridz["arrayLMT"] == delta
    assert back.gridz["arrayLMT"] > s.gridz["arrayLMT"]


def test_saving_changes_no_stamp(tmp_path):
    s = laid_surface()
    stamps = (s.gridz["arrayLST"], s.gridz["arrayLMT"])
    s.save_to_sqlite(DBSQLite())
    assert (s.gridz["arrayLST"], s.gridz["arrayLMT"]) == stamps


def test_load_without_survey_makes_no_corners_or_range(tmp_path, caplog):
    _, path = saved_surface(tmp_path)
    caplog.set_level(logging.INFO)
    caplog.clear()
    back = loaded(path, survey=False)
    assert not hasattr(back, "corners_xy") and back.xyz_range is None
    assert caplog.messages[0] == "Start load horizon" and caplog.messages[-1] == "Complete load horizon"
    assert back.dict_sidx_ln == sidx()


def test_save_hands_six_components_to_the_store_given(caplog):
    s = laid_surface()
    own = s.db_sqlite = object()
    store = RecordingStore()
    caplog.set_level(logging.INFO)
    caplog.clear()
    s.save_to_sqlite(store, to_project="p", to_object="o")
    assert s.db_sqlite is own
    flags = {"to_project": "p", "to_object": "o"}
    assert store.calls == [
        ("save_geom", ("horizon", "Gsurface"), {}),
        ("save_cprop", ("horizon", "amp"), {}),
        ("save_props", ("horizon", s.prop, "array2d"), flags),
        ("save_ssty", ("horizon", s.surf_style), {}),
        ("save_gridz", ("horizon", s.gridz), flags),
        ("save_sidx", ("horizon", s.dict_sidx_ln), {}),
    ]
    assert store.calls[2][1][1] is s.prop and store.calls[4][1][1] is s.gridz
    assert caplog.messages == ["Start save object: horizon", "Done save object: horizon"]


def test_save_without_store_fails_after_the_opening_line(caplog):
    s = laid_surface()
    caplog.set_level(logging.INFO)
    caplog.clear()
    with pytest.raises(AttributeError):
        s.save_to_sqlite()
    assert caplog.messages == ["Start save object: horizon"]


def test_open_sqlite_makes_a_new_store_on_the_file(tmp_path):
    s = Gsurface("a")
    s.set_database(str(tmp_path / "x.db"))
    s.open_sqlite()
    first = s.db_sqlite
    s.open_sqlite()
    assert isinstance(s.db_sqlite, DBSQLite) and s.db_sqlite is not first
    assert s.db_sqlite.file == str(tmp_path / "x.db")


# ------------------------------------------------------------------ copies

def test_copy_is_independent_of_its_source():
    source = laid_surface()
    source.add_property("phase", array=np.ones((4, 5)), clip=[0, 2])
    source.set_xyz_range()
    source.flip_gridz()
    source.make_vs3d()
    source.db_sqlite = object()
    copy = source.copy_object("twin")

    assert type(copy) is Gsurface and copy.name == "twin"
    assert copy.survey is source.survey
    assert copy.atom_style is source.atom_style and copy.surf_style is source.surf_style
    assert copy.vs3d == {} and copy.db_sqlite is None and copy.db_sqlite_file is None
    # the grid is the source's, flip included, in an array of its own, to be written
    assert copy.gridz["array"] is not source.gridz["array"]
    np.testing.assert_array_equal(copy.gridz["array"], source.gridz["array"])
    assert copy.gridz["arrayLMT"] - copy.gridz["arrayLST"] == LMT_LST_DELTA
    assert copy.dict_sidx_ln == source.dict_sidx_ln and copy.dict_sidx_ln is not source.dict_sidx_ln
    np.testing.assert_array_equal(copy.xyz_range, source.xyz_range)
    assert copy.xyz_range is not source.xyz_range
    assert list(copy.prop) == ["amp", "phase"] and copy.current_property == "amp"
    for name in copy.prop:
        assert copy.prop[name]["array2d"] is not source.prop[name]["array2d"]
        np.testing.assert_array_equal(copy.prop[name]["array2d"], source.prop[name]["array2d"])
        assert copy.prop[name]["colorGradient"] is source.prop[name]["colorGradient"]

    before = (dict(source.dict_sidx_ln), source.corners_xy.copy(), source.gridz["array"].copy())
    copy.translate_xyz(100.0, 50.0, 7.0)
    copy.prop["amp"]["array2d"][0, 0] = -99.0
    assert source.dict_sidx_ln == before[0]
    np.testing.assert_array_equal(source.corners_xy, before[1])
    np.testing.assert_array_equal(source.gridz["array"], before[2])
    assert source.prop["amp"]["array2d"][0, 0] == 0.0


def test_copy_without_survey_or_range():
    source = laid_surface()
    source.survey = None
    copy = source.copy_object("twin")
    assert copy.survey is None and copy.xyz_range is None
    assert not hasattr(copy, "corners_xy")
    assert copy.dict_sidx_ln == source.dict_sidx_ln


def test_copy_of_a_new_surface():
    copy = Gsurface("empty").copy_object("twin")
    assert copy.gridz["array"] is None and not hasattr(copy, "dict_sidx_ln") and copy.prop == {}


def test_property_and_table_removal_reach_the_project_file(tmp_path):
    s, path = saved_surface(tmp_path)
    s.remove_property("phase")
    assert list(s.prop) == ["amp"] and s.current_property == "amp"
    assert list(loaded(path).prop) == ["amp"]
    s.remove_sqlite_tables()
    with pytest.raises(KeyError, match="horizon"):   # nothing of it is left
        loaded(path, survey=False)
