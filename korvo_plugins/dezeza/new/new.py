"""Factory of line objects from a table of X, Y, Z columns."""
import numpy as np

from korvo.utils.envars import COORDINATE_PROPERTY_NAMES


class Line:
    """A polyline data object: its vertexes in table order."""

    geometry_type = "Line"

    def __init__(self, name, xyz):
        self.name = name
        self.geometry_type = Line.geometry_type
        self.vertexes = {"xyz": xyz}


def init_dob_from_dframe(object_name, data_frame):
    """A new `Line` named `object_name` through the rows of the table's
    coordinate columns (n x 3 float64)."""
    xyz = data_frame[list(COORDINATE_PROPERTY_NAMES)].to_numpy(dtype=np.float64)
    return Line(object_name, xyz)
