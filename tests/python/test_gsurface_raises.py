"""Every error a Gsurface method's docstring names, raised as named with the
surface left as it was: one row per (method, error), and a check that the
table covers every docstring."""

import numpy as np
import pytest

from docstring_errors import documented_errors, with_save_pending
from gsurface_support import laid_surface, sidx
from hostile_support import state
from korvo_plugins.gogsurf.dbsqlite import DBSQLite
from korvo_plugins.gogsurf.surface import Gsurface
from store_support import RecordingStore, save_as_host


class NoIndexStore(DBSQLite):
    """A store that keeps every component of a surface but its index record."""

    def save_sidx(self, name, dict_sidx):
        pass


def saved_without_index(path):
    s = laid_surface()
    s.set_database(str(path))
    s.db_sqlite = NoIndexStore(file=str(path))
    s.create_sqlite_tables()
    s.save_to_sqlite()
    s.commit_sqlite()
    s.close_sqlite()
    return str(path)


def opened_on(path):
    """A laid surface (other data than the file's) with its store open on `path`."""
    s = laid_surface(record=sidx(il_frst=120), grid=np.full((4, 5), 800.0))
    s.set_database(path)
    s.open_sqlite()
    return s


def holding_stored_grid(grid):
    s = laid_surface()
    s.db_sqlite = RecordingStore({"load_gridz": grid})
    return s


def without_corners():
    s = Gsurface("horizon", np.full((4, 5), 500.0))
    s.set_dict_sidx(sidx())
    return s


# (method, error, surface(tmp_path), call(surface)): call raises error and
# leaves the surface as it was.
CASES = [
    ("set_dict_sidx", ValueError, lambda p: laid_surface(), lambda s: s.set_dict_sidx(sidx(), "ln")),
    ("set_dict_sidx", ValueError, lambda p: laid_surface(), lambda s: s.set_dict_sidx(sidx(), None)),
    ("save_to_sqlite", AttributeError, lambda p: laid_surface(), lambda s: s.save_to_sqlite()),
    ("save_to_sqlite", ValueError, lambda p: laid_surface(grid=np.arange(5.0)),
     lambda s: s.save_to_sqlite(RecordingStore())),
    ("load_from_sqlite_gridz", ValueError, lambda p: holding_stored_grid(np.zeros(5)),
     lambda s: s.load_from_sqlite_gridz()),
    ("load_from_sqlite_gridz", ValueError, lambda p: holding_stored_grid([[1.0, 2.0]]),
     lambda s: s.load_from_sqlite_gridz(save=False)),
    ("load_from_sqlite", KeyError, lambda p: opened_on(save_as_host(laid_surface(name="other"), p / "x.db")),
     lambda s: s.load_from_sqlite()),
    ("load_from_sqlite", KeyError, lambda p: opened_on(saved_without_index(p / "x.db")),
     lambda s: s.load_from_sqlite(save=False)),
    ("translate_xyz", TypeError, lambda p: laid_surface(), lambda s: s.translate_xyz(x="far")),
    ("translate_xyz", TypeError, lambda p: laid_surface(), lambda s: s.translate_xyz(z=None)),
    ("translate_xyz", ValueError, lambda p: laid_surface(), lambda s: s.translate_xyz(x=[1.0, 2.0])),
    ("translate_xyz", ValueError, lambda p: laid_surface(), lambda s: s.translate_xyz(x=1e300)),
    ("translate_xyz", ValueError, lambda p: laid_surface(), lambda s: s.translate_xyz(z=1e300)),
    ("translate_xyz", AttributeError, lambda p: without_corners(), lambda s: s.translate_xyz(10.0)),
    ("open_sqlite", RuntimeError, lambda p: with_save_pending(opened_on(str(p / "x.db"))), lambda s: s.open_sqlite()),
]


@pytest.mark.parametrize("method, error, surface, call", CASES,
                         ids=[f"{m}-{e.__name__}-{i}" for i, (m, e, *_) in enumerate(CASES)])
def test_each_named_error_is_raised(method, error, surface, call, tmp_path):
    s = surface(tmp_path)
    before = state(s)
    with pytest.raises(error):
        call(s)
    assert state(s) == before


def test_the_table_covers_every_error_a_docstring_names():
    covered = {(method, error.__name__) for method, error, *_ in CASES}
    assert documented_errors(Gsurface) == covered


def test_open_sqlite_before_set_database_hands_the_store_no_file():
    s = Gsurface("horizon")
    s.open_sqlite()
    assert isinstance(s.db_sqlite, DBSQLite) and s.db_sqlite.file is None
