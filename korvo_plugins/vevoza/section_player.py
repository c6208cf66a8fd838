"""The section player: steps through a cube's sections on its own; the
cube menu only opens it."""
from korvo_plugins.signal_dialog import dialog_class

SectionPlayer = dialog_class(__name__, (), __doc__, name="SectionPlayer")
