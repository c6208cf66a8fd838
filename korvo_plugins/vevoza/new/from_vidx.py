"""A new cube from a volume index, with one property filled by a method of vevoza.new.new."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("dict_vidx", "cube_name", "prop_name", "prop_method"), __doc__)
