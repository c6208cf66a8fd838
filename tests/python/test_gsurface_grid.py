"""Gridded surface: construction, the depth sign rule, change stamps, the
depth flip and the surface index record."""
import logging

import numpy as np
import pytest

from korvo.utils.envars import LMT_LST_DELTA
from korvo_plugins.gogsurf import surface as surface_module
from korvo_plugins.gogsurf.style_pages import DataInfoPage
from korvo_plugins.gogsurf.surface import Gsurface

WARNING = "Z has both positive and negative values."


def warnings_of(caplog):
    return [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]


def test_module_binds_its_names_and_derives_from_tsurface():
    from gotsurf.surface import Tsurface

    from korvo_plugins.gogsurf.vispy_surface import Surface

    assert Gsurface.__bases__ == (Tsurface,)
    assert Gsurface.geometry_type == "Gsurface" and Gsurface.prop_array_key == "array2d"
    assert Gsurface.__doc__ is None
    assert surface_module.vsSurface is Surface
    assert surface_module.DataInfoPage is DataInfoPage
    for name in ("sqrt", "datetime", "np", "scene", "ln2xy", "xy2ln", "logger", "LMT_LST_DELTA",
                 "Tsurface", "DBSQLite"):
        assert hasattr(surface_module, name), name


def test_new_surface_holds_no_grid_and_base_members():
    s = Gsurface("top")
    assert list(s.gridz) == ["array", "arrayLST", "arrayLMT"]
    assert s.gridz["array"] is None
    assert s.gridz["arrayLMT"] >= s.gridz["arrayLST"]
    assert s.style_pages == [DataInfoPage]
    assert s.style_pages is not Gsurface("other").style_pages
    assert s.name == "top" and Gsurface().name is None
    assert (s.vs3d, s.survey, s.db_sqlite, s.prop, s.current_property) == ({}, None, None, {}, None)
    for attr in ("dict_sidx_ln", "dict_sidx_xy", "corners_ln", "origin_xy"):
        assert not hasattr(s, attr)


def test_constructor_with_grid_sets_it_to_be_written():
    g = np.full((2, 3), 7.0)
    s = Gsurface("top", g)
    assert s.gridz["array"] is g
    assert s.gridz["arrayLMT"] - s.gridz["arrayLST"] == LMT_LST_DELTA


NAN = np.nan


@pytest.mark.parametrize(
    "values, negated, warned",
    [
        ([[1.0, 2.0], [3.0, 4.0]], False, False),      # depths: kept as given
        ([[0.0, 0.0], [0.0, 0.0]], False, False),
        ([[-1.0, 0.0], [-3.0, -4.0]], True, False),    # negative depths turned
        ([[-1.0, NAN], [-3.0, -4.0]], True, False),    # NaN counts neither way
        ([[1.0, NAN], [3.0, 0.0]], False, False),
        ([[-1.0, 2.0], [3.0, -4.0]], False, True),     # mixed: kept, with the warning
        ([[-1, -2], [-3, 0]], True, False),            # integers alike
    ],
)
def test_sign_rule_is_idempotent(caplog, values, negated, warned):
    g = np.array(values)
    before = g.copy()
    s = Gsurface("top")
    caplog.set_level(logging.INFO)
    s.set_gridz(g)
    stored = s.gridz["array"]
    np.testing.assert_array_equal(g, before)                 # the caller's grid untouched
    if negated:
        assert stored is not g and stored.dtype == g.dtype
        np.testing.assert_array_equal(stored, -before)
    else:
        assert stored is g
    assert warnings_of(caplog) == ([WARNING] if warned else [])
    # Setting what is stored changes nothing more: loads and copies are stable.
    s.set_gridz(stored)
    np.testing.assert_array_equal(s.gridz["array"], stored)


@pytest.mark.parametrize("save, delta", [(True, -LMT_LST_DELTA), (False, LMT_LST_DELTA), (None, LMT_LST_DELTA)])
def test_set_gridz_stamps(save, delta):
    s = Gsurface("top")
    s.set_gridz(np.ones((2, 2)), save=save)
    assert s.gridz["arrayLST"] - s.gridz["arrayLMT"] == delta


def test_set_gridz_none_clears_and_restamps():
    s = Gsurface("top", np.ones((2, 2)))
    old = s.gridz["arrayLMT"]
    s.set_gridz(None, save=False)
    assert s.gridz["array"] is None
    assert s.gridz["arrayLMT"] >= old
    assert s.gridz["arrayLST"] - s.gridz["arrayLMT"] == LMT_LST_DELTA


def test_set_gridz_refuses_a_plain_list_and_keeps_the_record():
    s = Gsurface("top", np.ones((2, 2)))
    before = dict(s.gridz)
    with pytest.raises(TypeError):
        s.set_gridz([[1.0, -2.0]])
    assert s.gridz == before


def test_sign_warning_goes_through_the_module_logger(monkeypatch):
    seen = []

    class Logger:
        def warning(self, message):
            seen.append(message)

    monkeypatch.setattr(surface_module, "logger", Logger())
    Gsurface("top").set_gridz(np.array([[1.0, -1.0]]))
    assert seen == [WARNING]


class FakeTransform:
    def __init__(self):
        self.calls = []

    def scale(self, s):
        self.calls.append(("scale", tuple(s)))

    def translate(self, t):
        self.calls.append(("translate", tuple(t)))


class FakeVisual:
    def __init__(self):
        self.transform = FakeTransform()


def test_flip_gridz_negates_in_a_new_array_and_mirrors_visuals_only():
    g = np.array([[1.0, 2.0], [3.0, 4.0]])
    s = Gsurface("top", g)
    stamps = (s.gridz["arrayLST"], s.gridz["arrayLMT"])
    s.vs3d["a"], s.vs3d["b"] = FakeVisual(), FakeVisual()
    s.flip_gridz()
    assert s.gridz["array"] is not g
    np.testing.assert_array_equal(s.gridz["array"], -g)
    np.testing.assert_array_equal(g, [[1.0, 2.0], [3.0, 4.0]])
    s.flip_gridz()
    np.testing.assert_array_equal(s.gridz["array"], g)
    assert (s.gridz["arrayLST"], s.gridz["arrayLMT"]) == stamps
    for v in s.vs3d.values():
        assert v.transform.calls == [("scale", (1, 1, -1))] * 2


def test_flip_gridz_without_grid_fails_and_changes_nothing():
    s = Gsurface("top")
    s.vs3d["a"] = FakeVisual()
    with pytest.raises(TypeError):
        s.flip_gridz()
    assert s.gridz["array"] is None and s.vs3d["a"].transform.calls == []


def test_set_dict_sidx_keeps_records_by_domain():
    s = Gsurface("top")
    r, r2 = {"IL_FRST": 1}, {"IL_FRST": 2}
    s.set_dict_sidx(r)
    s.set_dict_sidx(r2, domain="XY")
    assert s.dict_sidx_ln is r and s.dict_sidx_xy is r2


@pytest.mark.parametrize("domain", ["ln", "xy", None, ""])
def test_set_dict_sidx_refuses_other_domains(domain):
    s = Gsurface("top")
    with pytest.raises(ValueError, match="^Unknown value$"):
        s.set_dict_sidx({"IL_FRST": 1}, domain)
    assert not hasattr(s, "dict_sidx_ln") and not hasattr(s, "dict_sidx_xy")
