"""Project store of the survey package (see korvo_plugins.projectstore)."""
from korvo_plugins.projectstore import ProjectStore


class DBSQLite(ProjectStore):
    """The survey objects' store on one database file."""
