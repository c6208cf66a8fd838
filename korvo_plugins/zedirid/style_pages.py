"""Pages the host shows for a label set (see ravodov.style_pages)."""
from ravodov import style_pages as _pages


class GraphicsPage(_pages.GraphicsPage):
    """Text style of a label set."""
    title = "Label graphics"


class DataInfoPage(_pages.DataInfoPage):
    """Facts about a label set."""
    title = "Label info"
