"""The host's data tree as the cube menu sees it: the project's data objects
by name, their tree items, the current survey and the main window.

`sigDataObjectLoaded` is a real Qt signal: a worker thread that emits it
hands the object over to the tree's own (GUI) thread, where
`add_data_object` enters it in `object_data` and makes its items.
"""
import threading

from qtpy.QtCore import QObject, Qt, Signal, Slot
from qtpy.QtWidgets import QTreeWidgetItem

from korvo.widgets.data_tree import find_child

# Section types shown under a cube's "sections" item.
SECTION_TYPES = ("iline", "xline", "depth")


class ProgressBar:
    """The main window's progress display: range and value, with every
    call kept in `calls` as ("setRange", lo, hi) or ("setValue", v)."""

    def __init__(self):
        self.minimum, self.maximum, self.value = 0, 100, 0
        self.calls = []

    def setRange(self, minimum, maximum):
        self.minimum, self.maximum = minimum, maximum
        self.calls.append(("setRange", minimum, maximum))

    def setValue(self, value):
        self.value = value
        self.calls.append(("setValue", value))


class MainWindow:
    """What the plug-ins read of the main window."""

    def __init__(self, survey=None):
        self.survey = survey
        self.progress_bar = ProgressBar()


def _checkable(parent, text, checked=False):
    item = QTreeWidgetItem(parent, [text])
    item.setCheckState(0, Qt.Checked if checked else Qt.Unchecked)
    return item


class DataTreeBase(QObject):
    """The data tree: `object_data`, `object_items`, `survey`, `main`,
    `sigDataObjectLoaded`, `add_object_property`, `add_cube_section`.

    What reaches the tree is also kept in order of arrival, for whoever
    watches it: `loaded` (objects), `loaded_threads` (the thread each was
    entered on), `properties_added` and `sections_added`.
    """

    sigDataObjectLoaded = Signal(object)

    def __init__(self, survey=None, main=None, parent=None):
        super().__init__(parent)
        self.object_data = {}
        self.object_items = {}
        self.survey = survey
        self.main = MainWindow(survey) if main is None else main
        self.loaded, self.loaded_threads = [], []
        self.properties_added, self.sections_added = [], []
        self.sigDataObjectLoaded.connect(self.add_data_object)

    @Slot(object)
    def add_data_object(self, dob):
        """Enter `dob` under its name (replacing an object of that name)
        with an item, its properties and, for a cube, its section types."""
        name = dob.name
        item = QTreeWidgetItem([name])
        props = QTreeWidgetItem(item, ["properties"])
        for prop_name in getattr(dob, "prop", {}) or {}:
            _checkable(props, prop_name, prop_name == getattr(dob, "current_property", None))
        if getattr(dob, "geometry_type", None) == "Cube":
            sections = QTreeWidgetItem(item, ["sections"])
            for section_type in SECTION_TYPES:
                _checkable(sections, section_type)
        self.object_data[name] = dob
        self.object_items[name] = item
        self.loaded.append(dob)
        self.loaded_threads.append(threading.get_ident())

    def _child(self, object_name, text):
        item = self.object_items.get(object_name)
        if item is None:
            return None
        child = find_child(item, text)
        return QTreeWidgetItem(item, [text]) if child is None else child

    def add_object_property(self, dob, prop_name):
        """Show the new property `prop_name` under the object."""
        self.properties_added.append((dob, prop_name))
        props = self._child(dob.name, "properties")
        if props is not None and find_child(props, prop_name) is None:
            _checkable(props, prop_name)

    def add_cube_section(self, cube_name, section):
        """Show the arbitrary-line section record `section` under the cube."""
        self.sections_added.append((cube_name, section))
        sections = self._child(cube_name, "sections")
        if sections is not None:
            _checkable(sections, section["name"])
