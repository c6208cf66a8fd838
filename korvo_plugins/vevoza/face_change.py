"""Show or hide a cube property together with one section type."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("show", "cube_name", "prop_name", "secType", "secno", "clipmin", "clipmax", "alpha"), __doc__)
