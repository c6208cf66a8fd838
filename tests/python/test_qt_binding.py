"""A host script that imports one of the modules before Qt, with QT_API=pyqt5:
Qt comes as PyQt5 and no other binding, for the module and for qtpy after it
(in a child interpreter that has loaded no binding before)."""
import pytest

from child_support import child
from test_help_texts import MODULES

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

PROBE = """
import importlib, sys
importlib.import_module({module!r})
import qtpy
from qtpy import QtCore
loaded = [b for b in ("PyQt5", "PyQt6", "PySide2", "PySide6") if b in sys.modules]
assert qtpy.API_NAME == "PyQt5" and loaded == ["PyQt5"], (qtpy.API_NAME, loaded)
"""


@pytest.mark.parametrize("module", MODULES)
def test_a_module_imported_first_leaves_qt_to_the_chosen_binding(module, tmp_path):
    status, err = child(PROBE.format(module=module), tmp_path)
    assert status == 0, err[-3000:]
