"""Pages the host shows for a gridded surface (see ravodov.style_pages): its
facts only, no graphics page."""
from ravodov import style_pages as _pages


class DataInfoPage(_pages.DataInfoPage):
    """Facts about a gridded surface."""
    title = "Surface info"
