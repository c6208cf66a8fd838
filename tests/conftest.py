"""What both test folders need before any test module loads: one Qt binding
for qtpy and vispy. pytest.ini gives the import paths, the markers and
pytest-qt's binding."""
import os

os.environ.setdefault("QT_API", "pyqt5")
