"""Tests of the stand-ins of the host and its companion modules (project
store, property operations, section cutter, exchange-format readers and
writers), of the rule every writer keeps and of what readers and writers
do with what is not a data file or a file name. They share the import
paths, markers and helpers of the system's tests in ../python."""
import os
import sys

sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "python")))

from import_paths import pytest_configure  # noqa: E402,F401  (sets the paths; registers the markers)
