"""Tests of the stand-ins of the host and its companion modules (project
store, property operations, section cutter, exchange-format writers) and
of the rule every writer keeps. They share the import paths, markers and
helpers of the system's tests in ../python."""
import os
import sys

sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "python")))

from import_paths import pytest_configure  # noqa: E402,F401  (sets the paths; registers the markers)
