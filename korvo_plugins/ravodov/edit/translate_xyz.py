"""Move a data object: shifts along X, Y, Z, then multipliers of X, Y, Z."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("object_name", "ax", "ay", "az", "mx", "my", "mz"), __doc__)
