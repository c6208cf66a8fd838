"""Demo step: save every object of the project to its database and load each
back into a fresh object, checking that nothing was lost."""
import numpy as np

from korvo_plugins.dezirezo.survey import Survey
from korvo_plugins.gogsurf.surface import Gsurface
from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.zedirid.label import Label


def save(project, objects):
    for dob in objects:
        dob.set_database(project)
        dob.open_sqlite()
        dob.create_sqlite_tables()
        dob.save_to_sqlite()
        dob.commit_sqlite()
        dob.close_sqlite()


def load(project, cls, name, survey):
    dob = cls(name)
    if survey is not None and hasattr(dob, "set_survey"):
        dob.set_survey(survey)
    dob.set_database(project)
    dob.open_sqlite()
    dob.load_from_sqlite(save=False)
    dob.close_sqlite()
    return dob


def check_props(a, b):
    assert sorted(a.prop) == sorted(b.prop), (a.name, sorted(a.prop), sorted(b.prop))
    key = a.prop_array_key
    for name in a.prop:
        x, y = np.asarray(a.prop[name][key]), np.asarray(b.prop[name][key])
        assert x.dtype == y.dtype and np.array_equal(x, y, equal_nan=True), (a.name, name)


def run(project, survey, cube, surfaces, points, labels):
    objects = [survey, cube, *surfaces, points, labels]
    save(project, objects)
    survey2 = load(project, Survey, survey.name, None)
    assert survey2.geometry == survey.geometry
    cube2 = load(project, Cube, cube.name, survey2)
    check_props(cube, cube2)
    assert cube2.dict_vidx == cube.dict_vidx
    for s in surfaces:
        s2 = load(project, Gsurface, s.name, survey2)
        assert np.array_equal(s2.gridz["array"], s.gridz["array"])
        check_props(s, s2)
    p2 = load(project, Point, points.name, None)
    assert np.array_equal(p2.vertexes["xyz"], points.vertexes["xyz"])
    check_props(points, p2)
    l2 = load(project, Label, labels.name, None)
    assert list(l2.vertexes["label"]) == list(labels.vertexes["label"])
    print(f"project saved and loaded back whole: {len(objects)} objects in {project}")
