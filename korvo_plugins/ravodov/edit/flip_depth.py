"""Flip a data object in depth."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("object_name",), __doc__)
