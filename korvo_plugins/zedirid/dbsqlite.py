"""Project store of the label package: the shared project store, in which a
label set keeps its geometry type, vertexes, texts and text style."""
from korvo_plugins.projectstore import ProjectStore as DBSQLite

__all__ = ["DBSQLite"]
