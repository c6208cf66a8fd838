"""Factory of label objects from a table of X, Y, Z and "Label" columns."""
import numpy as np

from korvo.utils.envars import COORDINATE_PROPERTY_NAMES


class LabelSet:
    """Stand-in label data object: one text per vertex."""

    geometry_type = "Label"

    def __init__(self, name, xyz, labels):
        self.name = name
        self.geometry_type = LabelSet.geometry_type
        self.vertexes = {"xyz": xyz, "label": labels}


def make_label_object(object_name, xyz, labels):
    """The one place that builds the label object; swap in the real label
    class here once it exists."""
    return LabelSet(object_name, xyz, labels)


def init_dob_from_dframe(object_name, data_frame):
    """A new label object named `object_name`. The table's cells may all be
    text ("125.0"): the coordinate columns are read back as float64 and the
    "Label" column as strings."""
    xyz = data_frame[list(COORDINATE_PROPERTY_NAMES)].to_numpy().astype(np.float64)
    labels = [str(text) for text in data_frame["Label"]]
    return make_label_object(object_name, xyz, labels)
