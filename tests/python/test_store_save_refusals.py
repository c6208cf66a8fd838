"""What the setters take but a load could not take back is refused by the
save, with a ValueError naming the object and the component, before the
first store call: no file holds what will not load. (What loads back is in
test_store_round_trips.)"""
import numpy as np
import pytest

import cube_fixtures
from gsurface_support import laid_surface
from korvo_plugins.projectstore import ProjectStore
from korvo_plugins.ravodov.point import Point
from korvo_plugins.zedirid.label import Label
from korvo_plugins.zedirid.utils import TEXT_STYLE
from store_support import RecordingStore, assert_load_fails_unchanged, save_as_host

XYZ = np.arange(12.0).reshape(4, 3)


def with_vertexes(cls, xyz):
    dob = cls("wells")
    dob.set_vertexes(xyz)
    return dob


def label(text_style=None, xyz=XYZ):
    lab = with_vertexes(Label, xyz)
    lab.set_labels(["a", "b", "c", "d"])
    lab.set_text_style(dict(TEXT_STYLE) if text_style is None else text_style)
    return lab


def surface(grid=None, **index):
    s = laid_surface()
    if grid is not None:
        s.set_gridz(grid)
    s.dict_sidx_ln.update(index)
    return s


def surface_index(record):
    s = laid_surface()
    s.set_dict_sidx(record)
    return s


def cube(**set_records):
    c = cube_fixtures.make_cube()
    for setter, change in set_records.items():
        getattr(c, setter)(change(c))
    return c


def without(record, key):
    return {k: v for k, v in record.items() if k != key}


# (make, class and name, component refused, its store name)
STATES = {
    "point: n x 2 vertexes": (lambda: with_vertexes(Point, XYZ[:, :2]), "Point 'wells'", "vertexes", "vtx"),
    "point: one row of vertexes": (lambda: with_vertexes(Point, XYZ[0]), "Point 'wells'", "vertexes", "vtx"),
    "point: complex vertexes": (lambda: with_vertexes(Point, XYZ + 0j), "Point 'wells'", "vertexes", "vtx"),
    "point: text vertexes": (lambda: with_vertexes(Point, XYZ.astype(str)), "Point 'wells'", "vertexes", "vtx"),
    "label: n x 4 vertexes": (lambda: label(xyz=np.hstack([XYZ, XYZ[:, :1]])), "Label 'wells'", "vertexes", "vtx"),
    "label: text style a list": (lambda: label(text_style=[12]), "Label 'wells'", "text style", "tsty"),
    "surface: 1-D grid": (lambda: surface(np.arange(5.0)), "Gsurface 'horizon'", "depth grid", "gridz"),
    "surface: 3-D grid": (lambda: surface(np.ones((2, 2, 2))), "Gsurface 'horizon'", "depth grid", "gridz"),
    "surface: index without XL_LAST": (lambda: surface_index({"IL_FRST": 1, "IL_LAST": 3, "XL_FRST": 1}),
                                       "Gsurface 'horizon'", "surface index", "sidx"),
    "surface: index None": (lambda: surface_index(None), "Gsurface 'horizon'", "surface index", "sidx"),
    "surface: NaN first inline": (lambda: surface(IL_FRST=float("nan")), "Gsurface 'horizon'", "surface index",
                                  "sidx"),
    "cube: properties unfit for the index": (
        lambda: cube(set_vidx_dict=lambda c: dict(c.dict_vidx, IL_AMNT=c.dict_vidx["IL_AMNT"] + 1)),
        "Cube 'cube'", "properties", "props"),
    "cube: index without DP_AMNT": (lambda: cube(set_vidx_dict=lambda c: without(c.dict_vidx, "DP_AMNT")),
                                    "Cube 'cube'", "volume index", "vidx"),
    "cube: fractional count": (lambda: cube(set_vidx_dict=lambda c: dict(c.dict_vidx, XL_AMNT=2.5)),
                               "Cube 'cube'", "volume index", "vidx"),
    "cube: corners None": (lambda: cube(set_vxyz_dict=lambda c: None), "Cube 'cube'", "corner record", "vxyz"),
    "cube: corners without AXIS_ILY": (lambda: cube(set_vxyz_dict=lambda c: without(c.dict_vxyz, "AXIS_ILY")),
                                       "Cube 'cube'", "corner record", "vxyz"),
    "cube: NaN corner": (lambda: cube(set_vxyz_dict=lambda c: dict(c.dict_vxyz, AXIS_DPZ=float("nan"))),
                         "Cube 'cube'", "corner record", "vxyz"),
    "cube: NaN section": (lambda: cube(set_section_number=lambda c: {"iline": float("nan")}),
                          "Cube 'cube'", "section numbers", "secno"),
}


@pytest.mark.parametrize("make, who, what, component", STATES.values(), ids=list(STATES))
def test_refused_before_any_store_call(qapp, make, who, what, component):
    dob = make()
    store = RecordingStore()
    with pytest.raises(ValueError, match=r"^{} cannot save its {} \(component '{}'\): ".format(who, what, component)):
        dob.save_to_sqlite(store)
    assert store.calls == []


def test_components_left_as_stored_are_not_refused():
    """With both flags false the store leaves the vertexes as stored: what
    the set holds of them is not written, so it is not refused."""
    store = RecordingStore()
    with_vertexes(Point, XYZ[:, :2]).save_to_sqlite(store, to_project=False, to_object=False)
    assert [call[0] for call in store.calls] == ["save_atom", "save_geom", "save_cprop", "save_vtx", "save_props"]


def test_stored_text_style_not_a_record(qapp, tmp_path):
    """A text style a load cannot give its font is refused by the load too,
    before the label set changes."""
    path = save_as_host(label(), tmp_path / "project.db")
    store = ProjectStore(file=path)
    store.save_tsty("wells", [12])
    store.connect.commit()
    store.connect.close()
    assert_load_fails_unchanged(Label("wells"), path, ValueError,
                                r"^Label 'wells' cannot load its text style \(component 'tsty'\): not None or a dict")
