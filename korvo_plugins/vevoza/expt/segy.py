"""Export a cube property to a SEG-Y file."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("cube_name", "prop_name", "file_name"), __doc__)
