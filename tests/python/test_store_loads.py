"""Loads from the project store: a name the store does not hold fails with
a KeyError naming the object and the store and changes nothing; a load is
one snapshot of the file while another connection saves."""
import threading
import time

import numpy as np
import pytest

import cube_fixtures
from gsurface_support import laid_surface
from korvo_plugins.dezirezo.survey import Survey
from korvo_plugins.gogsurf.surface import Gsurface
from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.zedirid.label import Label
from store_support import save_as_host


def saved_point(cls=Point):
    p = cls("saved")
    p.set_vertexes(np.ones((2, 3)))
    p.set_xyz_range()
    return p


def saved_label():
    lab = saved_point(Label)
    lab.set_labels(["a", "b"])
    return lab


def saved_cube():
    return cube_fixtures.make_cube(Cube, name="saved")


def saved_surface():
    return laid_surface(name="saved")


def saved_survey():
    survey = Survey("saved")
    survey.set_geometry(cube_fixtures.survey_geometry())
    survey.initialize()
    return survey


def cube_to_load():
    cube = Cube("missing")
    cube.set_survey(cube_fixtures.make_survey())
    return cube


def surface_to_load():
    s = Gsurface("missing")
    s.set_survey(cube_fixtures.make_survey())
    return s


KINDS = {
    "cube": (saved_cube, cube_to_load),
    "point": (saved_point, lambda: Point("missing")),
    "label": (saved_label, lambda: Label("missing")),
    "surface": (saved_surface, surface_to_load),
    "survey": (saved_survey, lambda: Survey("missing")),
}


@pytest.mark.parametrize("with_neighbour", [True, False], ids=["beside another", "empty store"])
@pytest.mark.parametrize("kind", KINDS)
def test_a_missing_name_fails_with_key_error_and_changes_nothing(qapp, tmp_path, kind, with_neighbour):
    make_saved, make_target = KINDS[kind]
    path = str(tmp_path / "project.db")
    if with_neighbour:
        save_as_host(make_saved(), path)
    dob = make_target()
    dob.set_database(path)
    dob.open_sqlite()
    before = dict(vars(dob))
    with pytest.raises(KeyError, match="'missing'.*project.db"):
        dob.load_from_sqlite()
    assert vars(dob).keys() == before.keys()
    assert all(vars(dob)[k] is v for k, v in before.items())
    assert not dob.db_sqlite.connect.in_transaction     # the read was ended
    dob.close_sqlite()


# ---------------------------------------------------------------- snapshots

def version(k):
    """Point set number k: 2 + k % 5 vertexes, every value k, both
    properties and the current property telling k too."""
    n = 2 + k % 5
    p = Point("wells")
    p.set_vertexes(np.full((n, 3), float(k)))
    p.set_xyz_range()
    p.add_property("a", array=np.full(n, float(k)))
    p.add_property("b{}".format(k), array=np.full(n, float(k)))
    p.set_current_property(prop_name="b{}".format(k))
    p.atom_style["size"] = k
    return p


def consistent(p):
    k = p.atom_style["size"]
    n = 2 + k % 5
    return (p.vertexes["xyz"].shape == (n, 3) and np.all(p.vertexes["xyz"] == k)
            and list(p.prop) == ["a", "b{}".format(k)] and p.current_property == "b{}".format(k)
            and all(np.array_equal(r["array1d"], np.full(n, float(k))) for r in p.prop.values()))


def test_a_load_sees_one_committed_save_while_another_connection_saves(tmp_path):
    path = str(tmp_path / "project.db")
    save_as_host(version(0), path)
    stop, saver_errors = threading.Event(), []

    def saver():
        k = 1
        try:
            while not stop.is_set():
                save_as_host(version(k), path)
                k += 1
        except Exception as exc:   # reported below
            saver_errors.append(exc)

    thread = threading.Thread(target=saver)
    thread.start()
    seen, failures, wrong = set(), [], []
    try:
        end = time.monotonic() + 2.0
        while time.monotonic() < end:
            p = Point("wells")
            p.set_database(path)
            p.open_sqlite()
            before = dict(vars(p))
            try:
                p.load_from_sqlite(save=False)
            except Exception as exc:  # a clean failure changes nothing
                failures.append(exc)
                if vars(p).keys() != before.keys() or any(vars(p)[k] is not v for k, v in before.items()):
                    wrong.append(("changed by a failed load", exc))
            else:
                if consistent(p):
                    seen.add(p.atom_style["size"])
                else:
                    wrong.append(("mixed versions", p.atom_style["size"]))
            p.close_sqlite()
    finally:
        stop.set()
        thread.join()
    assert saver_errors == [] and wrong == []
    assert len(seen) > 3 and len(failures) < len(seen)   # loads ran across many saves
