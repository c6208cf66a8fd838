"""Pages the host shows for a data object. The data objects only list the
classes; the host makes a page with the object and its parent widget."""


class GraphicsPage:
    """Display settings of a data object (marker or section style)."""
    title = "Graphics"

    def __init__(self, dob=None, parent=None):
        self.dob = dob
        self.parent = parent


class DataInfoPage:
    """Facts about a data object: name, kind, properties, range."""
    title = "Data info"

    def __init__(self, dob=None, parent=None):
        self.dob = dob
        self.parent = parent
