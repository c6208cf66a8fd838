"""Import a cube from a Voxet header file; property names separated by commas."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("fn", "prop_names", "object_name"), __doc__)
