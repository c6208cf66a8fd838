"""Saving, loading and copying a cube: the store steps in their order, round
trips through the real project store with and without a survey, copies."""
import logging

import numpy as np
import pytest

from korvo_plugins.vevoza import cube as cube_mod

from cube_fixtures import cube_survey, make_cube, make_vidx, ramp
from store_support import RecordingStore, load_as_host, save_as_host

Cube = cube_mod.Cube


def load(name, path, survey=None, save_flag=False):
    cube = Cube(name)
    if survey is not None:
        cube.set_survey(survey)
    return load_as_host(cube, path, save_flag)


def mixed_cube():
    """Properties of three element types, a clip and a gradient of its own, moved sections."""
    vidx = make_vidx(il=(100, 2, 4), xl=(10, 3, 5), dp=(100.0, 4.0, 7))
    cube = make_cube(vidx=vidx, props=("vel",))
    cube.add_property("den", array=ramp(vidx, np.float64, offset=np.pi), clip=[1, 2], gradient="viridis")
    cube.add_property("flag", array=(ramp(vidx) % 3).astype(np.int16))
    cube.set_current_property(prop_name="den")
    cube.section_number["iline"] = 102
    return cube


def assert_same_properties(a, b):
    assert list(a.prop) == list(b.prop)
    for name in a.prop:
        x, y = a.prop[name]["array3d"], b.prop[name]["array3d"]
        assert x.dtype == y.dtype and x.shape == y.shape and x.tobytes() == y.tobytes(), name
        assert a.prop[name]["colorClip"] == b.prop[name]["colorClip"]
        assert a.prop[name]["colorGradient"] == b.prop[name]["colorGradient"]
        assert "colormap_vs" in b.prop[name] and "colorLut" in b.prop[name]


def test_round_trip_with_a_survey_rebuilds_the_records(tmp_path, caplog):
    caplog.set_level(logging.INFO, logger="korvo")
    cube = mixed_cube()
    save_as_host(cube, tmp_path / "p.db")
    back = load("cube", tmp_path / "p.db", cube_survey())
    assert caplog.messages[-2:] == ["Start load cube", "Complete load cube"]
    assert "Start save object: cube" in caplog.messages and "Done save object: cube" in caplog.messages
    assert_same_properties(cube, back)
    assert back.current_property == "den" and back.section_number == cube.section_number
    assert back.dict_vidx == cube.dict_vidx and back.dict_vxyz == cube.dict_vxyz
    assert back.dict_parm == cube.dict_parm
    np.testing.assert_array_equal(back.xyz_range, cube.xyz_range)


def test_round_trip_without_a_survey_keeps_the_stored_index(tmp_path):
    cube = mixed_cube()
    cube.dict_vidx["IL_NCRT"] = 2  # stored as given, an int
    save_as_host(cube, tmp_path / "p.db")
    back = load("cube", tmp_path / "p.db")
    assert back.dict_vidx == cube.dict_vidx and type(back.dict_vidx["IL_NCRT"]) is int
    assert back.dict_vxyz == cube.dict_vxyz
    assert not hasattr(back, "dict_parm") and not hasattr(back, "xyz_range")
    assert_same_properties(cube, back)


@pytest.mark.parametrize("single", ["IL", "XL", "DP"])
def test_single_sample_axis_loads_with_a_survey(tmp_path, single):
    axes = {"IL": (100, 2, 4), "XL": (10, 3, 5), "DP": (100.0, 4.0, 7)}
    axes[single] = axes[single][:2] + (1,)
    cube = make_cube(vidx=make_vidx(il=axes["IL"], xl=axes["XL"], dp=axes["DP"]))
    save_as_host(cube, tmp_path / "p.db")
    back = load("cube", tmp_path / "p.db", cube_survey())
    assert back.dict_vidx[single + "_NCRT"] == axes[single][1]
    assert_same_properties(cube, back)


def test_flipped_and_translated_cube_round_trips(tmp_path):
    cube = mixed_cube()
    cube.translate_xyz(12.5, 50.0, 8)
    cube.flip_depth()
    save_as_host(cube, tmp_path / "p.db")
    back = load("cube", tmp_path / "p.db", cube_survey())
    for key, value in cube.dict_vidx.items():
        assert back.dict_vidx[key] == value, key
    assert back.section_number == cube.section_number
    np.testing.assert_array_equal(back.xyz_range, cube.xyz_range)


def test_save_hands_each_component_to_the_store_given():
    cube = make_cube()
    cube.current_property = None
    store = RecordingStore()
    cube.save_to_sqlite(store, to_project=False, to_object=True)
    assert cube.db_sqlite is None
    assert [c[0] for c in store.calls] == ["save_geom", "save_cprop", "save_vidx", "save_vxyz",
                                           "save_secno", "save_props"]
    assert store.calls[0][1] == ("cube", "Cube") and store.calls[1][1] == ("cube", None)
    assert store.calls[2][1][1] is cube.dict_vidx and store.calls[4][1][1] is cube.section_number
    assert store.calls[5][1] == ("cube", cube.prop, "array3d") and store.calls[5][1][1] is cube.prop
    assert store.calls[5][2] == {"to_project": False, "to_object": True}
    assert all(kwargs == {} for _, _, kwargs in store.calls[:5])
    own = RecordingStore()
    cube.db_sqlite = own
    cube.save_to_sqlite()
    assert own.calls[-1][2] == {"to_project": True, "to_object": False}


def test_load_steps_keep_what_the_store_returns(monkeypatch):
    vidx, vxyz = make_vidx(), make_cube().dict_vxyz
    values = ramp(vidx)
    rows = {"load_vidx": vidx, "load_vxyz": vxyz, "load_cprop": "absent", "load_secno": None,
            "load_props": [("a", values, [0, 1], None), ("b", values, None, "viridis")]}
    seen = []

    class Watching(Cube):
        def add_property(self, prop_name, **kwargs):
            seen.append((prop_name, kwargs["save"], self.current_property))
            super().add_property(prop_name, **kwargs)

    cube = Watching("x")
    cube.db_sqlite = RecordingStore(rows)
    cube.load_from_sqlite()
    assert cube.dict_vidx is vidx and cube.dict_vxyz is vxyz
    assert cube.section_number == {"iline": 110, "xline": 20, "depth": 200}
    assert seen == [("a", True, "absent"), ("b", True, "absent")]
    assert cube.prop["a"]["array3d"] is values
    cube.load_from_sqlite_props(save=False)
    assert seen[-1] == ("b", False, "absent")
    cube.db_sqlite.loads["load_props"] = [("c", values, None, None), ("d", values, None)]
    with pytest.raises(ValueError, match="unpack"):
        cube.load_from_sqlite_props()
    assert "c" in cube.prop and "d" not in cube.prop


def test_store_bracket_without_a_store_or_a_file():
    cube = make_cube()
    with pytest.raises(AttributeError):
        cube.open_sqlite()
    for call in (cube.create_sqlite_tables, cube.commit_sqlite, cube.close_sqlite, cube.load_from_sqlite,
                 cube.save_to_sqlite):
        with pytest.raises(AttributeError):
            call()


def test_property_removal_renaming_and_table_removal_reach_the_file(tmp_path):
    path = tmp_path / "p.db"
    cube = mixed_cube()
    save_as_host(cube, path)
    cube.rename_property("vel", "speed")
    cube.remove_property("flag")
    assert list(load("cube", path).prop) == ["den"]
    cube.remove_sqlite_tables()
    store = cube_mod.DBSQLite(file=str(path))
    assert list(store.load_props("cube")) == [] and store.load_vidx("cube") is None
    store.connect.close()


def test_copy_is_independent_of_its_source():
    cube = mixed_cube()
    cube.calc_prop_percentile()
    cube.aline_section["a"] = {}
    cube.set_database("somewhere.db")
    dup = cube.copy_object("dup")
    assert dup.name == "dup" and dup.survey is cube.survey
    assert_same_properties(cube, dup)
    assert dup.current_property == "den" and dup.section_number == cube.section_number
    for name in cube.prop:
        assert dup.prop[name]["arrayPercentiles"] == cube.prop[name]["arrayPercentiles"]
        assert not np.shares_memory(dup.prop[name]["array3d"], cube.prop[name]["array3d"])
    np.testing.assert_array_equal(dup.xyz_range, cube.xyz_range)
    assert dup.db_sqlite is None and not hasattr(dup, "db_sqlite_file")
    assert dup.aline_section == {} and dup.cage == {}
    # changes on one leave the other alone
    before = (dict(cube.dict_vidx), dict(cube.dict_vxyz), dict(cube.dict_parm), dict(cube.section_number))
    dup.prop["vel"]["array3d"][0, 0, 0] = -1
    dup.prop["den"]["colorClip"][0] = -5
    dup.dict_vidx["IL_FRST"] = 0
    dup.dict_parm["PNDX"] = 0
    dup.flip_depth()
    assert cube.prop["vel"]["array3d"][0, 0, 0] == 0 and cube.prop["den"]["colorClip"] == [1.0, 2.0]
    assert (cube.dict_vidx, cube.dict_vxyz, cube.dict_parm, cube.section_number) == before


def test_copy_of_a_cube_without_percentiles_or_properties(tmp_path):
    save_as_host(mixed_cube(), tmp_path / "p.db")
    loaded = load("cube", tmp_path / "p.db", cube_survey())
    dup = loaded.copy_object("dup")
    assert all("arrayPercentiles" not in r for r in dup.prop.values())
    assert_same_properties(loaded, dup)
    empty = make_cube(props=())
    empty.current_property = "ghost"
    dup = empty.copy_object("dup")
    assert dup.prop == {} and dup.current_property == "ghost"
    no_parm = load("cube", tmp_path / "p.db")
    with pytest.raises(AttributeError):
        no_parm.copy_object("dup")
