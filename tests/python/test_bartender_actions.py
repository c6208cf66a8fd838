"""The cube menu controller as the host drives it: its load, the actions
that open dialogs and connect their handlers, the managers that start worker
threads, and handler failures as Qt reports them."""
import importlib
import os
import subprocess
import threading

import pytest

from bartender_support import wait_all
from korvo.widgets.data_tree_base import DataTreeBase
from korvo_plugins.signal_dialog import close_all, shown
from korvo_plugins.vevoza import bartender
from korvo_plugins.vevoza.bartender import Bartender

# action: (module-level dialog name, handler connected to sig_start)
DIALOG_ACTIONS = {
    "new_from_vidx": ("CubeFromVidxDialog", "new_from_vidx_manager"),
    "extract_subcube": ("ExtractCubeDialog", "extract_subcube_worker"),
    "open_face_change": ("FaceChange", "perform_face_change"),
    "create_prop_from_gsurf": ("CubePropGsurfDialog", "prop_from_gsurf_worker"),
    "create_mask_by_gsurf": ("CubeMaskDialog", "mask_by_gsurf_worker"),
    "import_voxet": ("ImportVoxetDialog", "import_voxet_manager"),
    "import_javaseis": ("ImportJsDialog", "import_javaseis_worker"),
    "export_parms": ("ExportParmsDialog", "export_parms_manager"),
    "export_voxet": ("ExportVoxetDialog", "export_voxet_manager"),
    "export_segy": ("ExportSegyDialog", "export_segy_manager"),
    "export_javaseis": ("ExportJavaseisDialog", "export_javaseis_worker"),
    "cut_aline_section": ("CubeArbLineDialog", "cut_aline_section_worker"),
    "object_translate_xyz": ("TranslateDialog", "object_translate_xyz_worker"),
    "object_flip_depth": ("FlipDepthDialog", "object_flip_depth_worker"),
    "open_copy_property": ("CopyPropertyDialog", "copy_property_worker"),
}
MANAGERS = {"new_from_vidx_manager": "new_from_vidx_worker", "import_voxet_manager": "import_voxet_worker",
            "import_javaseis_manager": "import_javaseis_worker", "export_parms_manager": "export_parms_worker",
            "export_voxet_manager": "export_voxet_worker", "export_segy_manager": "export_segy_worker",
            "export_javaseis_manager": "export_javaseis_worker"}


@pytest.fixture
def tree(qapp):
    """A data tree; the Qt application delivers what worker threads queue."""
    return DataTreeBase()


@pytest.fixture(autouse=True)
def no_dialog_left():
    yield
    close_all()


# ------------------------------------------------------------------ the module

@pytest.mark.parametrize("name, module, attr", [
    ("TranslateDialog", "ravodov.edit.translate_xyz", "Dialog"),
    ("FlipDepthDialog", "ravodov.edit.flip_depth", "Dialog"),
    ("CopyPropertyDialog", "ravodov.edit.copy_property", "Dialog"),
    ("copy_property", "ravodov.utils", "copy_property"),
    ("grid_line", "dezeza.grid", "grid_line"),
    ("CubeFromVidxDialog", "korvo_plugins.vevoza.new.from_vidx", "Dialog"),
    ("new_cube_from_vidx", "korvo_plugins.vevoza.new.new", "new_cube_from_vidx"),
    ("Cube", "korvo_plugins.vevoza.cube", "Cube"),
    ("load_cube_javaseis", "korvo_plugins.vevoza.extfmt.javaseis", "load_cube"),
    ("load_cube_voxet", "korvo_plugins.vevoza.extfmt.voxet", "load_cube"),
    ("ImportJsDialog", "korvo_plugins.vevoza.impt.dialog_javaseis", "Dialog"),
    ("CubeArbLineDialog", "korvo_plugins.vevoza.cut_dialog", "Dialog"),
    ("SectionPlayer", "korvo_plugins.vevoza.section_player", "SectionPlayer"),
    ("FaceChange", "korvo_plugins.vevoza.face_change", "Dialog"),
    ("WorkerThread", "korvo.utils.worker_thread", "WorkerThread"),
    ("Parallel", "joblib", "Parallel"),
])
def test_the_module_binds_what_it_imports(name, module, attr):
    assert getattr(bartender, name) is getattr(importlib.import_module(module), attr)


def test_the_module_holds_the_class_and_the_two_line_functions():
    own = {n for n, v in vars(bartender).items()
           if not n.startswith("__") and getattr(v, "__module__", None) == bartender.__name__}
    assert own == {"Bartender", "cube_prop_line", "mask_line"}
    assert Bartender.__doc__ == "Bartender handles orders from the menubar."
    assert Bartender.__bases__ == (object,)
    assert Bartender.new_from_vidx_manager.__doc__ == " The manager dispatch the worker to non-GUI thread "
    assert Bartender.new_from_vidx_worker.__doc__ == " The worker does the job in non-GUI thread "
    assert Bartender.export_segy_manager.__doc__ is None


def test_a_new_controller_holds_the_tree_it_was_given(tree):
    bt = Bartender(treebase=tree)
    assert bt.treebase is tree and bt.workerThreads == []
    assert vars(bt) == {"treebase": tree, "workerThreads": []}


# ----------------------------------------------------------------- the actions

@pytest.mark.parametrize("action", sorted(DIALOG_ACTIONS))
def test_each_action_shows_its_dialog_wired_to_its_handler(tree, action):
    dialog_name, handler = DIALOG_ACTIONS[action]
    bt = Bartender(tree)
    calls = []
    setattr(bt, handler, lambda *values: calls.append(values))  # the handler looked up by name
    dialog_class = getattr(bartender, dialog_name)
    assert getattr(bt, action)() is None
    first = dialog_class.opened[-1]
    getattr(bt, action)()
    second = dialog_class.opened[-1]
    assert first is not second and first.visible and second.visible and first.treebase is tree
    values = tuple("v{}".format(k) for k in range(len(first.FIELDS)))
    first.start(*values)
    second.start(*values[::-1])
    assert calls == [values, values[::-1]]  # one run per emission, with its own values
    assert bt.workerThreads == []


def test_the_section_player_is_only_shown(tree):
    bt = Bartender(tree)
    bt.open_section_player()
    player = bartender.SectionPlayer.opened[-1]
    assert player.visible and player.treebase is tree
    assert player.receivers(player.sig_start) == 0


@pytest.mark.parametrize("action", ["import_parms", "import_segy", "import_zgy", "export_zgy"])
def test_actions_without_an_implementation_refuse_quietly(tree, action):
    bt = Bartender(tree)
    with pytest.raises(NotImplementedError) as info:
        getattr(bt, action)()
    assert str(info.value) == "" and shown() == [] and bt.workerThreads == []


def test_a_dialog_that_fails_to_open_leaves_nothing_shown(tree, monkeypatch):
    class Broken:
        def __init__(self, treebase):
            raise RuntimeError("no display")

    monkeypatch.setattr(bartender, "ExportSegyDialog", Broken)
    with pytest.raises(RuntimeError, match="no display"):
        Bartender(tree).export_segy()
    assert shown() == []


# ---------------------------------------------------------------- the managers

@pytest.mark.parametrize("manager", sorted(MANAGERS))
def test_managers_run_their_worker_on_a_thread_of_its_own(tree, manager):
    bt = Bartender(tree)
    seen = []
    setattr(bt, MANAGERS[manager], lambda *values: seen.append((values, threading.get_ident())))
    assert getattr(bt, manager)("a", 2) is None
    getattr(bt, manager)("b", 3)
    assert len(bt.workerThreads) == 2
    wait_all(bt)
    assert sorted(v for v, _ in seen) == [("a", 2), ("b", 3)]
    assert all(ident != threading.get_ident() for _, ident in seen)
    assert [bee.args for bee in bt.workerThreads] == [("a", 2), ("b", 3)]


def test_a_manager_refuses_keywords_and_hands_a_wrong_count_to_its_thread(tree):
    bt = Bartender(tree)
    with pytest.raises(TypeError):
        bt.export_segy_manager(cube_name="c")
    assert bt.workerThreads == []
    bt.export_segy_manager()  # still started; the worker fails on its thread
    wait_all(bt)
    assert isinstance(bt.workerThreads[0].error, TypeError)


# ---------------------------------------------------- failures reported by Qt

def test_a_handler_failing_inside_is_not_run_again_on_fewer_values(tree, qtbot, monkeypatch):
    # A failure raised in native code without a traceback is what PyQt takes
    # for a signature mismatch; the handler must still run once only.
    calls = []
    monkeypatch.setattr(bartender, "copy_property", calls.append)  # TypeError for more than one value
    bt = Bartender(tree)
    bt.open_copy_property()
    dialog = bartender.CopyPropertyDialog.opened[-1]
    with qtbot.capture_exceptions() as raised:
        dialog.start("cube", "vel", "cube", "vel2")
    assert calls == []
    assert len(raised) == 1 and raised[0][0] is TypeError
    frames = []
    tb = raised[0][2]
    while tb is not None:
        frames.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    assert "copy_property_worker" in frames


def test_the_tree_takes_objects_emitted_from_a_worker_thread_on_its_own(tree, qtbot):
    class Dob:
        name = "made"

    bt = Bartender(tree)
    bt.new_from_vidx_worker = lambda *values: tree.sigDataObjectLoaded.emit(Dob())
    bt.new_from_vidx_manager({}, "made", "vel", "zeros")
    qtbot.waitUntil(lambda: "made" in tree.object_data, timeout=10000)
    assert tree.loaded_threads == [threading.get_ident()]
    wait_all(bt)


# ------------------------------------- failures under PyQt's default hook

SIGNALLED = """
import sys
sys.path[:0] = [{here!r}]
import import_paths
import_paths.use_repository()
import logging
from qtpy.QtWidgets import QApplication
app = QApplication([])
logging.getLogger("korvo").handlers[:] = [logging.StreamHandler(sys.stdout)]
import bartender_support
from survey_support import make_survey
from korvo_plugins.vevoza import bartender
from korvo_plugins.vevoza.bartender import Bartender
survey = make_survey()
tree = bartender_support.make_tree(survey, bartender_support.cube_from_vidx(survey),
                                   bartender_support.make_gsurface(survey, "top", 8.0, {{"amp": 1.0}}))
bt = Bartender(tree)
bt.create_prop_from_gsurf()
bartender.CubePropGsurfDialog.opened[-1].start("cube", "top", "amp", 0)
bt.create_mask_by_gsurf()
bartender.CubeMaskDialog.opened[-1].start("nowhere", "top", "below", 1)
bt.object_translate_xyz()
bartender.TranslateDialog.opened[-1].start("cube", "a", 0, 0, 1, 1, 1)
try:
    bt.prop_from_gsurf_worker("cube", "", "amp", 1)
except KeyError:
    print("direct call raised")
print("survived")
"""


@pytest.mark.slow
def test_a_dialog_emitting_bad_values_is_logged_and_the_host_survives():
    # PyQt5 aborts the process (qFatal) on an exception leaving a slot while
    # sys.excepthook is Python's own; the handlers' failures are logged.
    here = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run(["/usr/bin/python3", "-c", SIGNALLED.format(here=here)], capture_output=True, text=True,
                          cwd=here, env=dict(os.environ, QT_API="pyqt5"), timeout=60)
    assert done.returncode == 0, done.stderr[-2000:]
    out = done.stdout
    assert "Handler Bartender.prop_from_gsurf_worker failed: ValueError('Invalid number of threads.')" in out
    assert "Handler Bartender.mask_by_gsurf_worker failed: KeyError('nowhere')" in out
    assert "Handler Bartender.object_translate_xyz_worker failed: TypeError" in out
    assert out.count("Traceback (most recent call last)") == 3
    assert out.rstrip().endswith("direct call raised\nsurvived")


def test_a_failing_worker_is_logged_under_its_own_name(tree, caplog):
    bt = Bartender(tree)
    assert bt.export_parms_worker.__qualname__ == "Bartender.export_parms_worker"
    bt.export_parms_manager("nowhere", "vel", "out.parms")  # no cube of that name: nothing is written
    wait_all(bt)
    assert "Worker Bartender.export_parms_worker failed: KeyError('nowhere')" in caplog.text


FAILED_IMPORT = """
import sys
sys.path[:0] = [{root!r}, {root!r} + "/korvo_plugins", {root!r} + "/host"]
sys.modules["joblib"] = None  # the package cannot be imported
try:
    import korvo_plugins.vevoza.bartender
except ModuleNotFoundError as exc:
    print(type(exc).__name__, exc.name)
"""


@pytest.mark.slow
def test_a_failing_import_ends_the_load_with_the_interpreters_error():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    done = subprocess.run(["/usr/bin/python3", "-c", FAILED_IMPORT.format(root=root)], capture_output=True,
                          text=True, env=dict(os.environ, QT_API="pyqt5"), timeout=60)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split() == ["ModuleNotFoundError", "joblib"]
