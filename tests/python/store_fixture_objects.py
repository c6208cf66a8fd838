"""The five objects of tests/python/data/store_chunk_checksums.sql, the
`iterdump()` of a file the build before row checksums wrote with
`save_fixture_objects(path)`. `fixture_objects()` builds them again, to
compare what a load gives with what was saved."""
import os
import sqlite3

import numpy as np

from korvo_plugins.dezirezo.survey import Survey
from korvo_plugins.gogsurf.surface import Gsurface
from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza.cube import Cube
from korvo_plugins.zedirid.label import Label

GEOMETRY = {"P1_CRSX": 1000.0, "P1_CRSY": 2000.0, "P1_ILNO": 100, "P1_XLNO": 300,
            "P2_CRSX": 1500.0, "P2_CRSY": 2000.0, "P2_XLNO": 340,
            "P3_CRSX": 1000.0, "P3_CRSY": 2500.0, "P3_ILNO": 120}
VIDX = {"IL_FRST": 100, "IL_LAST": 104, "IL_NCRT": 2, "IL_AMNT": 3,
        "XL_FRST": 300, "XL_LAST": 303, "XL_NCRT": 1, "XL_AMNT": 4,
        "DP_FRST": 1000, "DP_LAST": 1040, "DP_NCRT": 10, "DP_AMNT": 5}
SIDX = {"IL_FRST": 100, "IL_LAST": 106, "IL_NCRT": 2, "IL_AMNT": 4,
        "XL_FRST": 300, "XL_LAST": 312, "XL_NCRT": 3, "XL_AMNT": 5}
NAMES = ("survey", "cube", "wells", "tops", "horizon")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def survey():
    s = Survey("survey")
    s.set_geometry(dict(GEOMETRY))
    s.initialize()
    return s


def cube():
    c = Cube("cube")
    c.make_from_vidx(dict(VIDX), survey())
    c.add_property("vel", array=np.arange(60, dtype=np.float32).reshape(3, 4, 5) * 1.5)
    c.add_property("mask", array=(np.arange(60).reshape(3, 4, 5) % 3).astype(np.int16))
    c.set_current_property(prop_name="vel")
    c.set_section_number({"iline": 102, "xline": 301, "depth": 1020})
    return c


def wells():
    p = Point("wells")
    p.set_vertexes(np.array([[1000.0, 2000.0, -10.0], [1100.0, 2100.0, -20.5],
                             [1200.0, 2050.0, -30.25], [1300.0, 2300.0, -5.0]]))
    p.set_xyz_range()
    p.add_property("depth", array=np.array([10.0, 20.5, 30.25, 5.0]))
    p.set_current_property(prop_name="depth")
    return p


def tops():
    lab = Label("tops")
    lab.set_vertexes(np.array([[1000.0, 2000.0, -1.0], [1010.0, 2020.0, -2.0], [1020.0, 2040.0, -3.0]]))
    lab.set_xyz_range()
    lab.set_labels(np.array(["Top A", "Bäse €", ""], dtype=object))
    return lab


def horizon():
    s = Gsurface("horizon")
    s.set_survey(survey())
    s.set_dict_sidx(dict(SIDX))
    s.init_corners()
    i, j = np.indices((4, 5))
    s.set_gridz(500.0 + 10.0 * i + 3.0 * j)
    s.add_property("amp", array=np.arange(20.0).reshape(4, 5) - 7.5)
    s.set_current_property(prop_name="amp")
    return s


def fixture_objects():
    return {"survey": survey(), "cube": cube(), "wells": wells(), "tops": tops(), "horizon": horizon()}


def save_fixture_objects(path):
    """Save the five objects into `path` as the host does, one commit."""
    objects = fixture_objects()
    first = objects["survey"]
    first.set_database(str(path))
    first.open_sqlite()
    first.create_sqlite_tables()
    for dob in objects.values():
        dob.save_to_sqlite() if dob is first else dob.save_to_sqlite(first.db_sqlite)
    first.commit_sqlite()
    first.close_sqlite()


def file_from_dump(dump, path):
    """Make the database file `path` from the SQL text `dump`."""
    con = sqlite3.connect(str(path))
    con.executescript(dump)
    con.commit()
    con.close()
    return str(path)
