"""Import a cube from a JavaSeis dataset folder."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("fn", "object_name"), __doc__)
