"""Copy a property of a data object, onto itself or another object (see ravodov.utils.copy_property)."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("object_name", "prop_name", "target_name", "new_name"), __doc__)
