"""Loads from the project store: a name the store does not hold, or an
object stored without a component it needs, fails with a KeyError naming
what is missing and changes nothing; a load that fails half-way (an
unreadable array, a chunk that fails its checksum) leaves the object as
it was, and a file cut short is refused when it is opened; a load is one
snapshot of the file while another connection saves."""
import os
import sqlite3
import threading

import numpy as np
import pytest

import cube_fixtures
from gsurface_support import depth_grid, laid_surface
from hostile_support import state
from korvo_plugins.dezirezo.survey import Survey
from korvo_plugins.gogsurf.surface import Gsurface
from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.zedirid.label import Label
from store_support import as_earlier_build, assert_load_fails_unchanged, load_as_host, save_as_host, small_set


def saved_point(cls=Point, texts=None):
    return small_set(cls, "saved", np.ones((2, 3)), texts=texts)


def saved_label():
    return saved_point(Label, ["a", "b"])


def saved_cube():
    return cube_fixtures.make_cube(name="saved")


def saved_surface():
    return laid_surface(name="saved")


def saved_survey():
    return cube_fixtures.cube_survey(name="saved")


KINDS = {
    "cube": (saved_cube, lambda: cube_fixtures.with_survey(Cube("missing"))),
    "point": (saved_point, lambda: Point("missing")),
    "label": (saved_label, lambda: Label("missing")),
    "surface": (saved_surface, lambda: cube_fixtures.with_survey(Gsurface("missing"))),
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


# ------------------------------------------------ stores missing a component

def saved_point_with_property():
    p = saved_point()
    p.add_property("depth", array=np.arange(2.0))
    return p


def saved_label_with_text_array():
    lab = saved_point(Label)
    lab.set_labels(np.array(["a", "b"], dtype=object))   # stored as a bulk array
    return lab


def saved_large_cube():
    """A cube whose values fill several pages: the file ends inside them."""
    return cube_fixtures.make_cube(name="saved", vidx=cube_fixtures.make_vidx(dp=(100, 1, 500)))


def held_point(cls=Point, texts=None):
    """A set already holding other vertexes, a property and a style."""
    return small_set(cls, "saved", np.full((3, 3), 5.0), "held", np.arange(3.0), texts)


def held_label():
    return held_point(Label, ["x", "y", "z"])


def held_cube():
    return cube_fixtures.make_cube(name="saved", vidx=cube_fixtures.make_vidx(il=(100, 2, 6)),
                                   props=("held",))


def held_surface():
    s = laid_surface(name="saved", grid=depth_grid(top=900.0))
    s.add_property("held", array=np.ones((4, 5)))
    return s


def held_survey():
    return cube_fixtures.cube_survey("down", name="saved")


SAVED_AND_HELD = {
    "cube": (saved_cube, held_cube),
    "large cube": (saved_large_cube, held_cube),
    "point": (saved_point_with_property, held_point),
    "label": (saved_label_with_text_array, held_label),
    "surface": (saved_surface, held_surface),
    "survey": (saved_survey, held_survey),
}


def spoil_by(*statements):
    """A spoiler running `statements` (each given the component) on the file."""
    def spoil(path, component):
        con = sqlite3.connect(path)
        for sql in statements:
            assert con.execute(sql, (component,)).rowcount > 0
        con.commit()
        con.close()
    return spoil


def cut_short(n):
    def spoil(path, component):
        os.truncate(path, os.path.getsize(path) - n)
    return spoil


def flip_a_byte(path, component):
    """Flip one bit of a byte inside the first chunk stored of `component`,
    found in the file by its opening bytes."""
    con = sqlite3.connect(path)
    (data,) = con.execute("SELECT data FROM chunks WHERE array_id IN (SELECT id FROM arrays WHERE component = ?) "
                          "ORDER BY array_id, idx", (component,)).fetchone()
    con.close()
    with open(path, "r+b") as f:
        whole = f.read()
        needle = data[:64]
        assert len(needle) >= 8 and whole.count(needle) == 1
        at = whole.index(needle) + len(needle) // 4
        f.seek(at)
        f.write(bytes([whole[at] ^ 0x02]))


SPOIL = {
    "record": spoil_by("DELETE FROM records WHERE component = ?"),
    "array": spoil_by("DELETE FROM chunks WHERE array_id IN (SELECT id FROM arrays WHERE component = ?)",
                      "DELETE FROM arrays WHERE component = ?"),
    "chunk": spoil_by("UPDATE chunks SET data = substr(data, 1, 4) WHERE array_id IN "
                      "(SELECT id FROM arrays WHERE component = ?)"),
    "cut by 4": cut_short(4),
    "cut by 4000": cut_short(4000),
    "cut by 40000": cut_short(40000),
    "flipped byte": flip_a_byte,
}

# an array its object was saved with, whose rows are gone: (key, component)
GONE = r"corrupt array '{}' of 'saved' \(component '{}', .*\): the object was saved with it, and it is gone"
CUT = "Damaged project store '.*project.db': the file holds .* bytes, its header counts .*; it was cut short"

# (kind, how the file is spoilt, component, error, its text)
SPOILT = [
    ("cube", "record", "vidx", KeyError, "no 'vidx' record of 'saved' in the project store"),
    ("cube", "record", "vxyz", KeyError, "no 'vxyz' record of 'saved' in the project store"),
    ("surface", "record", "sidx", KeyError, "no 'sidx' record of 'saved' in the project store"),
    ("survey", "record", "sgmt", KeyError, "no 'sgmt' record of 'saved' in the project store"),
    ("point", "array", "props", ValueError, GONE.format("depth", "props")),
    ("label", "array", "lbl", ValueError, GONE.format("label", "lbl")),
    ("surface", "array", "gridz", ValueError, GONE.format("array", "gridz")),
    ("cube", "chunk", "props", ValueError, "corrupt array 'vel' of 'saved'"),
    ("point", "chunk", "props", ValueError, "corrupt array 'depth' of 'saved'"),
    ("label", "chunk", "lbl", ValueError, "corrupt array 'label' of 'saved'"),
    ("surface", "chunk", "gridz", ValueError, "corrupt array 'array' of 'saved'"),
    ("large cube", "cut by 4", None, ValueError, CUT),
    ("large cube", "cut by 4000", None, ValueError, CUT),
    ("large cube", "cut by 40000", None, ValueError, CUT),
    ("cube", "flipped byte", "props", ValueError,
     r"corrupt array 'vel' of 'saved' \(component 'props', project store '.*project.db'\): chunk 0 .*checksum"),
    ("point", "flipped byte", "vtx", ValueError, r"corrupt array 'xyz' of 'saved' \(component 'vtx'.*checksum"),
    ("label", "flipped byte", "lbl", ValueError, r"corrupt array 'label' of 'saved' \(component 'lbl'.*checksum"),
    ("surface", "flipped byte", "gridz", ValueError, r"corrupt array 'array' of 'saved' \(component 'gridz'.*checksum"),
]


@pytest.mark.parametrize("kind, spoilt, component, error, text", SPOILT,
                         ids=["{} {} {}".format(*case[:3]) for case in SPOILT])
def test_a_load_that_cannot_complete_says_why_and_changes_nothing(qapp, tmp_path, kind, spoilt, component,
                                                                     error, text):
    make_saved, make_held = SAVED_AND_HELD[kind]
    path = save_as_host(make_saved(), tmp_path / "project.db")
    SPOIL[spoilt](path, component)
    assert_load_fails_unchanged(make_held(), path, error, text, refused_at_open=spoilt.startswith("cut by"))


@pytest.mark.parametrize("kind", SAVED_AND_HELD)
def test_an_unspoilt_store_loads_into_an_object_holding_other_data(qapp, tmp_path, kind):
    make_saved, make_held = SAVED_AND_HELD[kind]
    path = save_as_host(make_saved(), tmp_path / "project.db")
    back = load_as_host(make_held(), path, save=False)
    fresh = load_as_host(make_held(), path, save=False)
    assert state(back) == state(fresh)


# ---------------------------------------------------------------- snapshots

def version(k):
    """Point set number k: 2 + k % 5 vertexes, every value k, both
    properties and the current property telling k too."""
    n = 2 + k % 5
    p = small_set(Point, "wells", np.full((n, 3), float(k)), "a", np.full(n, float(k)))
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


# Loads that see fewer than four saves by then say the saver never got in.
LOADS_AT_MOST = 10000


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
        # loads until they have seen several saves (counted, never timed)
        for _ in range(LOADS_AT_MOST):
            if len(seen) > 3:
                break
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


@pytest.mark.parametrize("kind", SAVED_AND_HELD)
def test_a_store_written_before_checksums_loads_and_a_save_adds_them(qapp, tmp_path, kind):
    make_saved, make_held = SAVED_AND_HELD[kind]
    path = save_as_host(make_saved(), tmp_path / "project.db")
    want = state(load_as_host(make_held(), path, save=False))
    as_earlier_build(path)
    assert state(load_as_host(make_held(), path, save=False)) == want
    save_as_host(make_saved(), path)
    con = sqlite3.connect(path)
    for table in ("records", "props", "arrays"):
        assert con.execute("SELECT count(*) FROM {} WHERE row_checksum IS NULL".format(table)).fetchone() == (0,)
    assert con.execute("SELECT count(*) FROM arrays WHERE checksums IS NULL").fetchone() == (0,)
    con.close()
    assert state(load_as_host(make_held(), path, save=False)) == want
