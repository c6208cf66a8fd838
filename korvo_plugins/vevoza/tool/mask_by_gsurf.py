"""A 0/1 cube property marking the samples below a gridded surface."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("cube_name", "gsurf_name", "prop_name", "nthread"), __doc__)
