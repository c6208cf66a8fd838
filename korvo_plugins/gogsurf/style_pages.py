"""Pages the host shows for a gridded surface (see ravodov.style_pages)."""
from ravodov import style_pages as _pages


class GraphicsPage(_pages.GraphicsPage):
    """Surface colours of a gridded surface."""
    title = "Surface graphics"


class DataInfoPage(_pages.DataInfoPage):
    """Facts about a gridded surface."""
    title = "Surface info"
