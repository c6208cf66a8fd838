"""The demo's 3D viewer: a vispy scene canvas the visuals are attached to, as
the host's 3D viewer does, rendered to a PNG."""
from types import SimpleNamespace

import numpy as np
import vispy

vispy.use("pyqt5")
from vispy import io, scene  # noqa: E402


class Viewer:
    def __init__(self, size=(1000, 750)):
        self.canvas = scene.SceneCanvas(size=size, show=True, bgcolor="white")
        self.view = self.canvas.central_widget.add_view()

    def attach(self, visuals):
        for v in visuals:
            v.parent = self.view.scene

    def aim(self, xyz_range):
        """Turntable camera on a box given as [[min x, y, z], [max x, y, z]]
        (vispy's set_range ignores the visuals' transforms)."""
        lo, hi = np.asarray(xyz_range, float)
        self.view.camera = scene.TurntableCamera(
            fov=30, elevation=25, azimuth=-20, center=tuple((lo + hi) / 2),
            scale_factor=1.3 * float(np.max(hi - lo)))

    def save_png(self, path):
        io.write_png(path, self.canvas.render())

    def click_on(self, visual, local_xy):
        """Click the canvas where `visual` shows its local point (x, y)."""
        self.canvas.render()
        p = visual.get_transform("visual", "canvas").map([local_xy[0], local_xy[1], 0, 1])
        event = SimpleNamespace(pos=p[:2] / p[3])
        return visual.query_in_3d(self.canvas, event)

    def close(self):
        self.canvas.close()
