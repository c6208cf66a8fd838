"""Project store of the gridded-surface package: the shared project store."""
from korvo_plugins.projectstore import ProjectStore as DBSQLite

__all__ = ["DBSQLite"]
