"""Demo step: a point set with a coloured property and a label set naming
some of its points."""
import numpy as np

from korvo_plugins.ravodov.point import Point
from korvo_plugins.zedirid.label import Label
from zedirid.utils import TEXT_STYLE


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
    points.add_property("depth", array=-xyz[:, 2].copy(), gradient="viridis")
    points.set_current_property(prop_name="depth")
    points.make_vs3d(viewer)

    labels = Label("Well tops")
    labels.set_vertexes(xyz[:3].copy())
    labels.set_labels(["W-1", "W-2", "W-3"])
    labels.set_text_style(dict(TEXT_STYLE, font_size=14, color=[180, 0, 0, 255]))
    labels.set_xyz_range()
    labels.make_vs3d(viewer)
    print(f"point set: {len(xyz)} points; label set: {len(labels.vertexes['label'])} texts")
    return points, labels
