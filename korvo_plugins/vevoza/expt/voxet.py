"""Export cube properties to a Voxet; property names separated by commas."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("cube_name", "prop_names", "file_name"), __doc__)
