"""An arbitrary-line section of a cube along a line object."""
from korvo_plugins.signal_dialog import dialog_class

Dialog = dialog_class(__name__, ("cube_name", "line_name", "section_name"), __doc__)
