"""Label sets in the project store and their copies: the calls a save and a
load make, round trips through a real store with stamps, the style record
and a fresh default font, and what a copy shares with its source."""
import logging

import numpy as np
import pytest
from qtpy.QtGui import QFont

from korvo.utils.envars import LMT_LST_DELTA
from korvo_plugins.zedirid import label as label_module
from korvo_plugins.zedirid.dbsqlite import DBSQLite
from korvo_plugins.zedirid.label import Label
from korvo_plugins.zedirid.utils import TEXT_STYLE
from ravodov.utils import ATOM_STYLE
from store_support import RecordingStore, assert_identical, load_as_host, save_as_host

XYZ = np.array([[100.0, 200.0, -5.0], [110.0, 190.0, -7.5], [90.0, 230.0, -1.0]])
STYLE = {"color": [10, 20, 30, 255], "font_size": 16, "angle": 15.0, "anchor": [0.1, 0.9], "scale": [1.5, 2.0]}


@pytest.fixture
def lab(qapp):
    lab = Label("wells")
    lab.set_vertexes(XYZ.copy())
    lab.set_labels(["W-1", "W-2", "Wé-3"])
    lab.set_text_style(dict(STYLE, anchor=list(STYLE["anchor"])))
    lab.set_font(QFont("Serif", 21))
    lab.set_xyz_range()
    return lab


# ------------------------------------------------------------------ saving

@pytest.mark.parametrize("flags", [{}, {"to_project": False, "to_object": True}, {"to_project": 0, "to_object": None}])
def test_save_makes_four_calls_on_the_store_handed_in(lab, caplog, flags):
    caplog.set_level(logging.INFO)
    lab.add_property("depth", array=XYZ[:, 2].copy())  # never saved by a label set
    own = lab.db_sqlite = RecordingStore()
    store = RecordingStore()
    lab.save_to_sqlite(store, **flags)
    expected_flags = {"to_project": flags.get("to_project", True), "to_object": flags.get("to_object", False)}
    assert [c[0] for c in store.calls] == ["save_geom", "save_vtx", "save_lbl", "save_tsty"]
    geom, vtx, lbl, tsty = store.calls
    assert geom[1:] == (("wells", "Label"), {})
    assert vtx[1][1] is lab.vertexes and lbl[1][1] is lab.vertexes
    assert vtx[2] == expected_flags and lbl[2] == expected_flags
    assert tsty[1:] == (("wells", lab.text_style), {}) and tsty[1][1] is lab.text_style
    assert own.calls == [] and lab.db_sqlite is own
    assert caplog.messages == ["Start save object: wells", "Done save object: wells"]


def test_save_and_load_need_a_store(qapp, caplog):
    caplog.set_level(logging.INFO)
    lab = Label("l")
    with pytest.raises(AttributeError):
        lab.open_sqlite()  # no database file named
    with pytest.raises(AttributeError):
        lab.save_to_sqlite()
    with pytest.raises(AttributeError):
        lab.load_from_sqlite()
    assert caplog.messages == ["Start save object: l", "Start load l"]


# ----------------------------------------------------------------- loading

@pytest.mark.parametrize("save", [True, False])
def test_load_from_a_recording_store(qapp, caplog, save):
    caplog.set_level(logging.INFO)
    record = dict(STYLE, QFont=QFont("Serif", 21))
    texts = ["a", "b", "c"]
    store = RecordingStore({"load_vtx": XYZ, "load_lbl": texts, "load_tsty": record})
    lab = Label("wells")
    lab.db_sqlite = store
    lab.load_from_sqlite(save=save)
    assert [(c[0], c[1]) for c in store.calls] == [("begin_load", ("wells",)), ("load_vtx", ("wells",)),
                                                   ("load_lbl", ("wells",)), ("load_tsty", ("wells",)),
                                                   ("end_load", (None,))]
    v = lab.vertexes
    assert v["xyz"] is XYZ and v["label"] is texts and lab.text_style is record
    np.testing.assert_array_equal(lab.xyz_range, [XYZ.min(0), XYZ.max(0)])
    assert isinstance(record["QFont"], QFont) and record["QFont"] == QFont()  # a new default font
    delta = -LMT_LST_DELTA if save else LMT_LST_DELTA
    assert v["xyzLST"] - v["xyzLMT"] == delta and v["labelLST"] - v["labelLMT"] == delta
    assert caplog.messages == ["Start load wells", "Complete load wells"]


def test_load_without_a_stored_style_takes_the_default(qapp):
    lab = Label("l")
    lab.db_sqlite = RecordingStore({"load_vtx": XYZ, "load_lbl": ["a", "b", "c"]})
    lab.load_from_sqlite()
    assert {k: v for k, v in lab.text_style.items() if k != "QFont"} == TEXT_STYLE
    assert isinstance(lab.text_style["QFont"], QFont) and "QFont" not in TEXT_STYLE


def test_failed_load_keeps_what_came_before(qapp):
    class Failing(RecordingStore):
        def load_lbl(self, name):
            raise OSError("disk gone")
    lab = Label("l")
    lab.db_sqlite = Failing({"load_vtx": XYZ})
    vertexes, before = lab.vertexes, dict(lab.vertexes)
    with pytest.raises(OSError):
        lab.load_from_sqlite()
    # the vertexes loaded before the failure are taken back
    assert lab.vertexes is vertexes and lab.vertexes == before and lab.text_style is None


# ------------------------------------------------------ a real project store

@pytest.mark.parametrize("labels", [["W-1", "W-2", "Wé-3"], np.array(["W-1", "W-2", "Wé-3"])])
@pytest.mark.parametrize("save", [True, False])
def test_round_trip_through_the_project_store(lab, tmp_path, labels, save):
    lab.set_labels(labels)
    lab.add_property("depth", array=XYZ[:, 2].copy())
    lab.set_current_property(prop_name="depth")
    lab.set_atom_style(dict(ATOM_STYLE, size=20))
    lab.set_database(str(tmp_path / "project.db"))
    lab.open_sqlite()
    assert isinstance(lab.db_sqlite, DBSQLite)
    lab.create_sqlite_tables()
    lab.save_to_sqlite()
    lab.commit_sqlite()
    lab.close_sqlite()

    back = load_as_host(Label("wells"), tmp_path / "project.db", save)
    np.testing.assert_array_equal(back.vertexes["xyz"], XYZ)
    assert back.vertexes["xyz"].dtype == XYZ.dtype
    assert list(back.vertexes["label"]) == ["W-1", "W-2", "Wé-3"]
    np.testing.assert_array_equal(back.xyz_range, lab.xyz_range)
    assert {k: v for k, v in back.text_style.items() if k != "QFont"} == STYLE
    assert back.text_style["QFont"] == QFont() and lab.text_style["QFont"] != QFont()
    v = back.vertexes
    assert (v["xyzLST"] > v["xyzLMT"]) is (not save) and (v["labelLST"] > v["labelLMT"]) is (not save)
    # properties, current property and atom style stay in memory only
    assert back.prop == {} and back.current_property is None and back.atom_style == ATOM_STYLE
    # the texts still make visuals
    back.make_vs3d()
    assert list(back.vs3d["viewer"].text) == ["W-1", "W-2", "Wé-3"]


@pytest.mark.parametrize("labels", [["W-1", "W-2", "Wé-3"], np.array(["W-1", "W-2", "Wé-3"])])
def test_round_trip_of_a_set_cut_to_no_vertex(lab, tmp_path, labels):
    lab.set_labels(labels)
    lab.add_property("depth", array=XYZ[:, 2].copy())
    lab.clip_by_prop_range("depth", vmin=0)
    save_as_host(lab, tmp_path / "project.db")
    back = load_as_host(Label("wells"), tmp_path / "project.db", False)
    assert back.vertexes["xyz"].shape == (0, 3) and back.vertexes["xyz"].dtype == XYZ.dtype
    assert len(back.vertexes["label"]) == 0
    assert {k: v for k, v in back.text_style.items() if k != "QFont"} == STYLE
    # no vertex to take a range of: the range saved with the vertexes comes back
    assert_identical(back.xyz_range, lab.xyz_range)
    back.make_vs3d()
    assert list(back.vs3d["viewer"].text) == []


def test_table_and_property_removal_use_the_label_store(lab, tmp_path, monkeypatch):
    opened = []

    class Store(DBSQLite):
        def __init__(self, file=None):
            opened.append(file)
            super().__init__(file=file)

    monkeypatch.setattr(label_module, "DBSQLite", Store)
    path = str(tmp_path / "p.db")
    lab.add_property("depth", array=XYZ[:, 2].copy())
    lab.add_property("other", array=XYZ[:, 0].copy())
    lab.set_database(path)
    lab.open_sqlite()
    lab.create_sqlite_tables()
    lab.save_to_sqlite()
    lab.commit_sqlite()
    lab.rename_property("other", "renamed")
    lab.remove_property("depth")
    assert list(lab.prop) == ["renamed"]
    lab.remove_sqlite_tables()
    assert opened == [path] * 4 and isinstance(lab.db_sqlite, Store)
    check = DBSQLite(file=path)
    assert check.load_vtx("wells") is None and check.load_tsty("wells") is None
    check.connect.close()


# ------------------------------------------------------------------- copies

def test_copy(lab):
    lab.add_property("depth", array=XYZ[:, 2].copy())
    lab.set_current_property(prop_name="depth")
    lab.set_atom_style(dict(ATOM_STYLE, size=20))
    lab.set_survey(object())
    lab.set_axes()
    lab.set_database("somewhere.db")
    lab.make_vs3d()
    copied = lab.copy_object("copy")
    assert type(copied) is Label and copied.name == "copy"
    assert copied.text_style is lab.text_style
    font = copied.text_style["QFont"]
    assert font == QFont() and lab.text_style["QFont"] is font  # the shared record's new font
    v, w = copied.vertexes, lab.vertexes
    np.testing.assert_array_equal(v["xyz"], w["xyz"])
    assert list(v["label"]) == list(w["label"]) and isinstance(v["label"], np.ndarray)
    np.testing.assert_array_equal(copied.xyz_range, lab.xyz_range)
    v["xyz"][0, 0] = -1
    v["label"][0] = "changed"
    copied.xyz_range[0, 0] = -1
    assert w["xyz"][0, 0] == 100 and w["label"][0] == "W-1" and lab.xyz_range[0, 0] == 90
    assert v["xyzLST"] < v["xyzLMT"] and v["labelLST"] < v["labelLMT"]
    assert copied.prop == {} and copied.current_property is None and copied.atom_style == ATOM_STYLE
    assert copied.survey is None and copied.axes is None and copied.vs3d == {}
    assert not hasattr(copied, "db_sqlite_file") and copied.db_sqlite is None


def test_copy_of_an_empty_label_set(qapp):
    lab = Label("empty")
    copied = lab.copy_object("copy")
    assert lab.text_style is None
    assert {k: v for k, v in copied.text_style.items() if k != "QFont"} == TEXT_STYLE
    assert isinstance(copied.text_style["QFont"], QFont)
    assert copied.vertexes["xyz"] is None and copied.vertexes["label"] is None and copied.xyz_range is None
