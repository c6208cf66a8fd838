"""Project store of the surface package (see korvo_plugins.projectstore)."""
from korvo_plugins.projectstore import ProjectStore


class DBSQLite(ProjectStore):
    """The gridded surface objects' store on one database file."""
