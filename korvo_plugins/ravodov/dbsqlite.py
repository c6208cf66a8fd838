"""Project store of the point set package (see korvo_plugins.projectstore)."""
from korvo_plugins.projectstore import ProjectStore


class DBSQLite(ProjectStore):
    """The point set objects' store on one database file."""
