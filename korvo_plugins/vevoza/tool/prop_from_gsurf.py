"""Cube properties interpolated between gridded surfaces: names separated by commas, thread count."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("cube_name", "gsurf_names", "prop_names", "nthread"), __doc__)
