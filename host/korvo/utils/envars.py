"""Constants shared by the host and the plug-ins."""
from datetime import timedelta

# Names of the coordinate columns and coordinate properties, in X, Y, Z order.
# A tuple, so that a caller that appends to what it took cannot change it.
COORDINATE_PROPERTY_NAMES = ("X", "Y", "Z")

# Column separators of exported text tables, by the name a dialog offers.
DELIMITER2CHAR = {
    "space": " ",
    "tab": "\t",
    "comma": ",",
    "semicolon": ";",
    "pipe": "|",
}

# Gap between a component's last-modified and last-saved stamps: LST before
# LMT means "must be written", LST after LMT means "up to date".
LMT_LST_DELTA = timedelta(seconds=1)

# Names of the objects that show the survey box.
SURVEY_BOX_LINE = "survey_box_line"
SURVEY_BOX_LABEL = "survey_box_label"
