"""Project store of the point package: the shared project store."""
from korvo_plugins.projectstore import ProjectStore as DBSQLite

__all__ = ["DBSQLite"]
