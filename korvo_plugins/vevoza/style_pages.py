"""Pages the host shows for a cube (see ravodov.style_pages)."""
from ravodov import style_pages as _pages


class GraphicsPage(_pages.GraphicsPage):
    """Section colours and clip of a cube."""
    title = "Cube graphics"


class DataInfoPage(_pages.DataInfoPage):
    """Facts about a cube."""
    title = "Cube info"
