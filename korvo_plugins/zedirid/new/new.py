"""Factory of label objects from a table of X, Y, Z and "Label" columns."""
import numpy as np

from korvo.utils.envars import COORDINATE_PROPERTY_NAMES


def make_label_object(object_name, xyz, labels):
    """The one place that builds the label object: a label set with its
    vertexes, texts, range and the default text style, ready to show."""
    # The label module brings in the point module and the graphics library:
    # load it only when a label set is made, under the name the host uses.
    from korvo_plugins.zedirid.label import Label
    label = Label(object_name)
    label.set_vertexes(xyz)
    label.set_labels(labels)
    label.set_xyz_range()
    label.set_text_style()
    return label


def init_dob_from_dframe(object_name, data_frame):
    """A new label object named `object_name`. The table's cells may all be
    text ("125.0"): the coordinate columns are read back as float64 and the
    "Label" column as strings."""
    xyz = data_frame[list(COORDINATE_PROPERTY_NAMES)].to_numpy().astype(np.float64)
    labels = [str(text) for text in data_frame["Label"]]
    return make_label_object(object_name, xyz, labels)
