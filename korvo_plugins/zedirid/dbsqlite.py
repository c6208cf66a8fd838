"""Project store of the label set package (see korvo_plugins.projectstore)."""
from korvo_plugins.projectstore import ProjectStore


class DBSQLite(ProjectStore):
    """The label set objects' store on one database file."""
