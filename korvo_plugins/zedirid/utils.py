"""Defaults of the label package."""

# Default text style; every label set that takes it gets its own deep copy.
# No "QFont" entry: a font object needs the toolkit, and each label set
# makes its own default font when it is loaded or copied.
TEXT_STYLE = {
    "color": [255, 255, 255, 255],  # RGBA 0-255
    "font_size": 10,
    "angle": 0.0,                   # rotation of the texts, degrees
    "anchor": [0.5, 0.5],           # x and y fractions of the text box at the point
    "scale": [1.0, 1.0],            # x and y factors on the text size
}
