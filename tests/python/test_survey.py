"""The survey driven as the host drives it: geometry, box, persistence, copy."""
import logging

import numpy as np
import pytest

from korvo_plugins.dezirezo.survey import Survey
from store_support import load_as_host, save_as_host


def geometry(p1=(100.0, 200.0), p2=(100.0, 300.0), p3=(150.0, 200.0), il=(10, 20), xl=(1, 51)):
    return {
        "P1_CRSX": p1[0], "P1_CRSY": p1[1], "P1_ILNO": il[0], "P1_XLNO": xl[0],
        "P2_CRSX": p2[0], "P2_CRSY": p2[1], "P2_XLNO": xl[1],
        "P3_CRSX": p3[0], "P3_CRSY": p3[1], "P3_ILNO": il[1],
    }


def make(record, name="survey"):
    s = Survey(name)
    s.set_geometry(record)
    s.initialize()
    return s


def test_constructor_sets_only_three_attributes():
    s = Survey("a")
    assert vars(s) == {"_name": "a", "geometry_type": "Survey", "db_sqlite": None}
    assert Survey().name is None
    s.name = "b"
    assert s._name == "b"
    for attr in ("geometry", "step", "azimuth", "thumb", "binning", "db_sqlite_file"):
        with pytest.raises(AttributeError):
            getattr(s, attr)


@pytest.mark.parametrize(
    "p2, p3, il, xl, step, azimuth, cross, thumb",
    [
        # crossline step +X, inline step +Y: anticlockwise, "up"
        ((112.5, 0.0), (0.0, 25.0), (0, 1), (0, 9), ((0.0, 25.0), (12.5, 0.0)), (0.0, 90.0), 312.5, "up"),
        # inline step -Y: "down"
        ((112.5, 0.0), (0.0, -25.0), (0, 1), (0, 9), ((0.0, -25.0), (12.5, 0.0)), (0.0, -90.0), -312.5, "down"),
        # crossline step -X
        ((-112.5, 0.0), (0.0, 25.0), (0, 1), (0, 9), ((0.0, 25.0), (-12.5, 0.0)), (180.0, 90.0), -312.5, "down"),
    ],
)
def test_derivation(caplog, p2, p3, il, xl, step, azimuth, cross, thumb):
    caplog.set_level(logging.INFO)
    s = make(geometry((0.0, 0.0), p2, p3, il, xl))
    assert s.step == {"iline": step[0], "xline": step[1]}
    assert s.azimuth == pytest.approx({"iline": azimuth[0], "xline": azimuth[1]})
    assert s.thumb == thumb
    assert f"Survey thumb = {cross}" in caplog.messages
    assert s.binning["il_dist"] == pytest.approx(np.hypot(*step[0]))
    assert s.binning["xl_dist"] == pytest.approx(np.hypot(*step[1]))


def test_rotated_survey_binning_in_order():
    # 30 degree rotation, 25 m inline and 12.5 m crossline spacing
    a = np.radians(30.0)
    xl_dir = np.array([np.cos(a), np.sin(a)])
    il_dir = np.array([-np.sin(a), np.cos(a)])
    p1 = np.array([1000.0, 2000.0])
    p2 = p1 + 12.5 * 40 * xl_dir
    p3 = p1 + 25.0 * 20 * il_dir
    s = make(geometry(tuple(p1), tuple(p2), tuple(p3), (100, 120), (300, 340)))
    assert s.thumb == "up"
    assert s.azimuth["iline"] == pytest.approx(30.0)
    assert s.azimuth["xline"] == pytest.approx(120.0)
    b = s.binning
    assert list(b) == [
        "x_origin", "y_origin", "azimuth_iline", "ilno_min", "ilno_max", "il_amnt", "il_dist",
        "azimuth_xline", "xlno_min", "xlno_max", "xl_amnt", "xl_dist", "x_filend", "y_filend",
        "x_fxlend", "y_fxlend", "x_lilend", "y_lilend",
    ]
    assert b["il_amnt"] == 21.0 and isinstance(b["il_amnt"], float)
    assert b["xl_amnt"] == 41.0
    assert b["il_dist"] == pytest.approx(25.0) and b["xl_dist"] == pytest.approx(12.5)
    assert (b["x_lilend"], b["y_lilend"]) == pytest.approx(tuple(p2 + p3 - p1))
    assert b["azimuth_iline"] == s.azimuth["iline"]


@pytest.mark.parametrize("il, expected", [((100, 200), 101.0), ((5, 5), 1.0), ((10, 5), -4.0)])
def test_line_counts_are_floats_without_order_check(monkeypatch, il, expected):
    import korvo_plugins.dezirezo.survey as mod
    monkeypatch.setattr(mod, "get_step", lambda record: (0.0, 25.0, 12.5, 0.0))
    s = make(geometry(il=il))
    assert s.binning["il_amnt"] == expected
    assert isinstance(s.binning["il_amnt"], float)


def test_parallel_axes_raise_after_step_and_azimuth(caplog):
    caplog.set_level(logging.INFO)
    s = make(geometry())
    old_thumb, old_binning = s.thumb, s.binning
    # inline step (10, 10) and crossline step (5, 5)
    s.set_geometry(geometry((0.0, 0.0), (50.0, 50.0), (100.0, 100.0), (0, 10), (0, 10)))
    with pytest.raises(ValueError, match=r"^IL is parallel to XL\.$"):
        s.initialize()
    assert s.step == {"iline": (10.0, 10.0), "xline": (5.0, 5.0)}
    assert s.azimuth["iline"] == pytest.approx(45.0)
    assert s.thumb is old_thumb and s.binning is old_binning
    assert caplog.messages[-1] == "Survey thumb = 0.0"


def test_parallel_axes_on_first_run_leave_thumb_absent():
    s = Survey("p")
    s.set_geometry(geometry((0.0, 0.0), (50.0, 50.0), (100.0, 100.0), (0, 10), (0, 10)))
    with pytest.raises(ValueError):
        s.initialize()
    assert not hasattr(s, "thumb") and not hasattr(s, "binning")


@pytest.mark.parametrize(
    "record, error",
    [
        ({"P1_CRSX": 0.0}, KeyError),                                   # incomplete record
        (dict(geometry(), P3_ILNO="twenty"), TypeError),                # non-numeric line number
        (dict(geometry(), P2_CRSX=None), TypeError),                    # non-numeric corner
    ],
)
def test_bad_records_raise_python_errors(record, error):
    s = Survey("bad")
    s.set_geometry(record)
    with pytest.raises(error):
        s.initialize()


def test_initialize_before_geometry_is_attribute_error():
    with pytest.raises(AttributeError):
        Survey("x").initialize()


def test_make_plot_tables_and_factories():
    s = make(geometry())
    line, label = s.make_plot()
    from korvo.utils.envars import COORDINATE_PROPERTY_NAMES, SURVEY_BOX_LABEL, SURVEY_BOX_LINE
    assert line.name == SURVEY_BOX_LINE and label.name == SURVEY_BOX_LABEL
    np.testing.assert_array_equal(
        line.vertexes["xyz"], [[100, 200, 0], [100, 300, 0], [150, 300, 0], [150, 200, 0]])
    np.testing.assert_array_equal(
        label.vertexes["xyz"][:, :2], [[100, 250], [150, 250], [125, 200], [125, 300], [100, 200]])
    assert list(label.vertexes["label"]) == ["IL = 10", "IL = 20", "XL = 1", "XL = 51", "Origin"]
    assert len(COORDINATE_PROPERTY_NAMES) == 3


def test_make_plot_hands_text_tables(monkeypatch):
    import korvo_plugins.dezirezo.survey as mod
    seen = {}
    monkeypatch.setattr(mod, "init_line", lambda name, df: seen.setdefault("line", (name, df)))
    monkeypatch.setattr(mod, "init_label", lambda name, df: seen.setdefault("label", (name, df)))
    names = ["X", "Y", "Z"]
    monkeypatch.setattr(mod, "COORDINATE_PROPERTY_NAMES", names)
    s = make(geometry())
    before = dict(s.binning)
    out = s.make_plot()
    assert out == (seen["line"], seen["label"])
    df = seen["line"][1]
    assert df.shape == (4, 3) and df.dtypes.map(lambda d: d.kind).tolist() == ["f", "f", "f"]
    lab = seen["label"][1]
    assert lab.shape == (5, 4) and lab.columns[-1] == "Label"
    assert lab.iloc[2, 0] == "125.0" and lab.iloc[0, 3] == "IL = 10"
    assert s.binning == before
    # the host's coordinate names stay as they were: a second call works alike
    assert names == ["X", "Y", "Z"]
    seen.clear()
    s.make_plot()
    assert seen["label"][1].shape == (5, 4)


def test_make_plot_line_factory_failure_skips_labels(monkeypatch):
    import korvo_plugins.dezirezo.survey as mod
    calls = []

    def boom(name, df):
        raise RuntimeError("line factory")

    monkeypatch.setattr(mod, "init_line", boom)
    monkeypatch.setattr(mod, "init_label", lambda *a: calls.append(a))
    with pytest.raises(RuntimeError):
        make(geometry()).make_plot()
    assert calls == []


def test_copy_shares_record_and_derives_its_own():
    s = make(geometry())
    c = s.copy_object("copy")
    assert isinstance(c, Survey) and c.name == "copy"
    assert c.geometry is s.geometry
    assert c.step == s.step and c.step is not s.step
    assert c.binning == s.binning and c.binning is not s.binning
    assert c.db_sqlite is None and not hasattr(c, "db_sqlite_file")


def test_save_load_round_trip(tmp_path, caplog):
    caplog.set_level(logging.INFO)
    record = geometry((1000.5, 2000.25), (1300.0, 2400.0), (700.0, 2200.0), (100, 300), (5, 405))
    s = make(record, "Survey ' ; name")
    caplog.clear()
    path = save_as_host(s, tmp_path / "project.db")
    assert caplog.messages == ["Saving object: Survey ' ; name"]

    caplog.clear()
    t = load_as_host(Survey("Survey ' ; name"), path, save=False)
    assert caplog.messages[0] == "Start load Survey ' ; name"
    assert caplog.messages[-1] == "Complete load Survey ' ; name"
    assert t.geometry == record and list(t.geometry) == list(record)
    assert (t.step, t.azimuth, t.thumb, t.binning) == (s.step, s.azimuth, s.thumb, s.binning)

    t.remove_sqlite_tables()
    u = Survey("Survey ' ; name")
    caplog.clear()
    with pytest.raises((TypeError, KeyError)):   # nothing stored: the record's first reader fails
        load_as_host(u, path, save=True)
    assert not any(m.startswith("Complete load") for m in caplog.messages)
    assert not hasattr(u, "thumb")


def test_store_calls_and_arity(monkeypatch):
    import korvo_plugins.dezirezo.survey as mod
    calls = []

    class FakeStore:
        def __init__(self, file):
            calls.append(("open", file))
            self.connect = self

        def remove_tables(self, name):
            calls.append(("remove", name))

        def commit(self):
            calls.append(("commit",))

        def close(self):
            calls.append(("close",))

    monkeypatch.setattr(mod, "DBSQLite", FakeStore)
    s = Survey("s")
    with pytest.raises(AttributeError):
        s.open_sqlite()          # no database file named yet
    with pytest.raises(AttributeError):
        s.save_to_sqlite()       # no store opened yet
    s.set_database()
    s.remove_sqlite_tables()
    assert calls == [("open", None), ("remove", "s"), ("commit",), ("close",)]
    with pytest.raises(TypeError):
        s.save_to_sqlite(None)


@pytest.mark.parametrize(
    "steps, error, text",
    [
        (None, TypeError, "cannot unpack non-iterable NoneType object"),
        ((0.0, 25.0, 12.5), ValueError, "not enough values to unpack (expected 4, got 3)"),
        ((0.0, 25.0, 12.5, 0.0, 1.0), ValueError, "too many values to unpack (expected 4)"),
    ],
)
def test_step_count_errors_read_as_the_interpreter_words_them(monkeypatch, steps, error, text):
    import korvo_plugins.dezirezo.survey as mod
    monkeypatch.setattr(mod, "get_step", lambda record: steps)
    s = Survey("x")
    s.set_geometry(geometry())
    with pytest.raises(error) as info:
        s.initialize()
    assert str(info.value) == text
    assert not hasattr(s, "step")
