"""The import paths of the tests for what runs outside pytest (child
interpreters, scripts such as growing_number_placements.py): the folders of
pytest.ini's ``pythonpath``, in its order, and one Qt binding."""
import configparser
import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def use_repository():
    """Puts pytest.ini's ``pythonpath`` folders first on sys.path, as pytest
    does, and pins the Qt binding."""
    ini = configparser.ConfigParser()
    ini.read(os.path.join(ROOT, "pytest.ini"))
    folders = [os.path.normpath(os.path.join(ROOT, f)) for f in ini["pytest"]["pythonpath"].split()]
    sys.path[:0] = [f for f in folders if f not in sys.path]
    os.environ.setdefault("QT_API", "pyqt5")
    os.environ.setdefault("PYTEST_QT_API", "pyqt5")
