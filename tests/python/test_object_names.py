"""Names that objects keep and the project store saves: a str subclass
(numpy.str_, as numpy.unique of names gives) is kept as the plain str it
equals, a name that is not a string is refused where it enters, before
anything changes; so every object that takes a name can still be saved."""
import numpy as np
import pytest

import cube_fixtures
from bartender_support import cube_from_vidx, cube_vidx, make_gsurface, make_tree
from gsurface_support import laid_surface
from hostile_support import state
from korvo_plugins.ravodov.point import Point
from korvo_plugins.vevoza.bartender import Bartender
from korvo_plugins.vevoza.extfmt import javaseis, voxet
from korvo_plugins.zedirid.label import Label
from store_support import save_as_host, small_set
from survey_support import make_survey

XYZ = np.array([[0.0, 1.0, -2.0], [3.0, 4.0, -5.0], [6.0, 7.0, -1.0]])
SUBCLASS = np.str_("amp2")
NOT_TEXT = [3, None]


def cube():
    return cube_fixtures.make_cube()


def point(cls=Point, texts=None):
    return small_set(cls, "wells", XYZ.copy(), "vel", XYZ[:, 2].copy(), texts)


def label():
    return point(Label, ["a", "b", "c"])


def surface():
    return laid_surface()


def first(dob):
    return next(iter(dob.prop))


def add(dob, name):
    dob.add_property(name, array=np.ones_like(dob.prop[first(dob)][dob.prop_array_key]))


def rename(dob, name):
    dob.rename_property(first(dob), name)


def init(dob, name):
    dob.init_property(np.array([name, "other"], dtype=object), np.ones((len(XYZ), 2)))


ENTRIES = [(cube, add), (cube, rename), (point, add), (point, rename), (point, init),
           (label, add), (label, rename), (label, init), (surface, add)]
IDS = ["{}.{}".format(make.__name__, call.__name__) for make, call in ENTRIES]


def held(dob):
    """What a refused call must leave as it was."""
    return list(dob.prop.items()), dob.current_property


@pytest.mark.parametrize("make, call", ENTRIES, ids=IDS)
def test_a_str_subclass_is_kept_as_a_plain_str_and_saves(qapp, tmp_path, make, call):
    dob = make()
    dob.set_database(str(tmp_path / "own.db"))    # renaming opens the object's own store
    call(dob, SUBCLASS)
    assert SUBCLASS in dob.prop
    assert all(type(name) is str for name in dob.prop)
    assert dob.current_property is None or type(dob.current_property) is str
    save_as_host(dob, tmp_path / "project.db")   # refused at save time before


@pytest.mark.parametrize("bad", NOT_TEXT)
@pytest.mark.parametrize("make, call", ENTRIES, ids=IDS)
def test_a_name_that_is_not_a_string_is_refused_before_anything_changes(qapp, tmp_path, make, call, bad):
    dob = make()
    dob.set_database(str(tmp_path / "own.db"))
    before = held(dob)
    with pytest.raises(TypeError, match=r"\(a property name\) must be a str"):
        call(dob, bad)
    assert held(dob) == before


# ------------------------------------------------------- cube menu workers

@pytest.fixture
def menu():
    survey = make_survey()
    source = cube_from_vidx(survey)
    top = make_gsurface(survey, "top", 10.0, {"amp": 1.0})
    tree = make_tree(survey, source, top)
    return Bartender(tree), tree, source


def new_cube(bt, name):
    bt.new_from_vidx_worker(cube_vidx(), name, "vel", "depth")


def new_cube_property(bt, name):
    bt.new_from_vidx_worker(cube_vidx(), "fresh", name, "depth")


def subcube(bt, name):
    bt.extract_subcube_worker("cube", name, cube_vidx())


def mask(bt, name):
    bt.mask_by_gsurf_worker("cube", "top", name, 1)


def prop_from_gsurf(bt, name):
    if isinstance(name, str):
        bt.treebase.object_data["top"].add_property(name, array=np.ones((4, 5)))
    bt.prop_from_gsurf_worker("cube", "top", name, 1)


def import_voxet(bt, name):
    fn = bt.tmp + "/cube.vo"
    voxet.write_voxet_files(bt.treebase.object_data["cube"], fn, prop_names=["vel"])
    bt.import_voxet_worker(fn, "vel", name)


def import_javaseis(bt, name):
    folder = bt.tmp + "/cube.js"
    javaseis.write_javaseis(bt.treebase.object_data["cube"], folder, prop_name="vel")
    bt.import_javaseis_worker(folder, name)


WORKERS = [(new_cube, NOT_TEXT), (new_cube_property, NOT_TEXT), (subcube, NOT_TEXT), (mask, NOT_TEXT),
           (prop_from_gsurf, NOT_TEXT), (import_voxet, [3]), (import_javaseis, [3])]   # None: the file's name


def tree_state(tree):
    return {name: (dob, list(dob.prop)) for name, dob in tree.object_data.items()}


@pytest.mark.parametrize("worker, bad_names", WORKERS, ids=[w.__name__ for w, _ in WORKERS])
def test_workers_keep_plain_names_and_refuse_others_before_any_work(qapp, tmp_path, menu, worker, bad_names):
    bt, tree, _ = menu
    bt.tmp = str(tmp_path)
    for bad in bad_names:
        before = tree_state(tree)
        with pytest.raises(TypeError, match="name"):
            worker(bt, bad)
        assert tree_state(tree) == before
    worker(bt, SUBCLASS)
    assert any(name == SUBCLASS or SUBCLASS in dob.prop for name, dob in tree.object_data.items())
    for n, (name, dob) in enumerate(tree.object_data.items()):
        assert type(name) is str and type(dob.name) is str
        assert all(type(prop_name) is str for prop_name in dob.prop)
        save_as_host(dob, tmp_path / "saved{}.db".format(n))


@pytest.mark.parametrize("make", [cube, point, label], ids=["cube", "point", "label"])
def test_renaming_an_unknown_property_changes_nothing(qapp, tmp_path, make):
    dob = make()
    dob.set_database(str(tmp_path / "own.db"))
    dob.set_current_property(prop_name="ghost")    # a current name need not be a property
    before = held(dob)
    with pytest.raises(KeyError, match="ghost"):
        dob.rename_property("ghost", "new")
    assert held(dob) == before


@pytest.mark.parametrize("make", [cube, point, label, surface, make_survey])
def test_a_name_utf8_cannot_hold_is_refused_alike_by_save_and_load(qapp, tmp_path, make):
    dob = make()
    dob.name = "\ud800"
    dob.set_database(str(tmp_path / "project.db"))
    dob.open_sqlite()
    dob.create_sqlite_tables()
    with pytest.raises(ValueError) as saved:
        dob.save_to_sqlite()
    before = state(dob)
    with pytest.raises(ValueError) as loaded:
        dob.load_from_sqlite()
    assert str(loaded.value) == str(saved.value) == "object name '\\ud800' is not valid Unicode text"
    assert state(dob) == before
    dob.close_sqlite()
