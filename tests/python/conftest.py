"""Make the modules importable as the host does: repository root, plug-in
directory and the host stand-in package on sys.path; one Qt binding."""
import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
for sub in ("", "korvo_plugins", "host"):
    path = os.path.join(ROOT, sub) if sub else ROOT
    if path not in sys.path:
        sys.path.insert(0, path)

os.environ.setdefault("QT_API", "pyqt5")
os.environ.setdefault("PYTEST_QT_API", "pyqt5")


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "large: round trips of arrays over 1 GB (run by make test)")
