"""Demo step: a point set with a coloured property and a label set naming
some of its points."""
import copy

import numpy as np

from korvo_plugins.ravodov.point import Point
from korvo_plugins.zedirid.label import Label
from ravodov.utils import ATOM_STYLE
from zedirid.utils import TEXT_STYLE

LABEL_COLOR = [180, 0, 0, 255]
# A text in a 3D scene is sized in scene units: a 14-point text needs a
# factor of this order to read at a view of a few kilometres.
LABEL_SCALE = [20000.0, 20000.0]


def style(default, **changes):
    """A record of its own: the default's lists are not shared."""
    record = copy.deepcopy(default)
    record.update(changes)
    return record


def run(cube, viewer):
    corners = cube.get_cage_vertexes()
    rng = np.random.default_rng(7)
    weights = rng.dirichlet(np.ones(4), size=300)
    top = corners[:4]
    xyz = weights @ top
    xyz[:, 2] = -(1200.0 + 1600.0 * rng.random(300))          # Z negative by convention
    points = Point("Wells")
    points.set_vertexes(xyz)
    points.set_xyz_range()
    # A colour map of their own sets the points apart from the viridis sections.
    points.add_property("depth", array=-xyz[:, 2].copy(), gradient="cool")
    points.set_current_property(prop_name="depth")
    points.set_atom_style(style(ATOM_STYLE, coloring=0, size=8))  # markers coloured by depth
    points.make_vs3d(viewer)

    labels = Label("Well tops")
    labels.set_vertexes(xyz[:3].copy())
    labels.set_labels(["W-1", "W-2", "W-3"])
    labels.set_text_style(style(TEXT_STYLE, font_size=14, color=LABEL_COLOR, scale=LABEL_SCALE))
    labels.set_xyz_range()
    labels.make_vs3d(viewer)
    print(f"point set: {len(xyz)} points coloured by depth; label set: {len(labels.vertexes['label'])} texts")
    return points, labels
