"""Import paths of the tests, set when this is imported: the repository
root, the plug-in directory and the host stand-in package first on
sys.path, as the host has them, and one Qt binding. Both test folders'
conftest.py import it, and so do scripts that use the test helpers."""
import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SUPPORT = os.path.dirname(os.path.abspath(__file__))  # the shared test helpers
for path in (SUPPORT, ROOT, os.path.join(ROOT, "korvo_plugins"), os.path.join(ROOT, "host")):
    if path not in sys.path:
        sys.path.insert(0, path)

os.environ.setdefault("QT_API", "pyqt5")
os.environ.setdefault("PYTEST_QT_API", "pyqt5")

MARKERS = ["large: round trips of arrays over 1 GB (run by make test)"]


def pytest_configure(config):
    """Registers the markers once, whichever test folders are run."""
    for marker in MARKERS:
        if marker not in config.getini("markers"):
            config.addinivalue_line("markers", marker)
