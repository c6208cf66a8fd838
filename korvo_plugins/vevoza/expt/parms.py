"""Export a cube property as an Ostrel parameter and sample file pair."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("cube_name", "prop_name", "file_name"), __doc__)
