"""A subcube of a cube, cut by a volume index on its grid."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("cube_name", "new_name", "dict_vidx"), __doc__)
