"""Project store of the cube package (see korvo_plugins.projectstore)."""
from korvo_plugins.projectstore import ProjectStore


class DBSQLite(ProjectStore):
    """The cube objects' store on one database file."""
