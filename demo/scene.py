"""The demo's 3D viewer: a vispy scene canvas the visuals are attached to, as
the host's 3D viewer does, rendered to a PNG."""
from types import SimpleNamespace

import numpy as np
import vispy

vispy.use("pyqt5")
# vispy reports shader details (uniforms the compiler dropped, ...) at info
# level; the demo's output is its own report.
vispy.set_log_level("warning")
from vispy import io, scene  # noqa: E402


def depth_value(fov, scale_factor, radius, margin=10.0):
    """A turntable camera's depth_value for a scene within `radius` of the
    point it looks at. vispy's camera stands scale_factor / (2 tan(fov / 2))
    from that point and puts the near and far planes at that distance
    divided and multiplied by sqrt(10 * depth_value); the near plane goes
    at 1 / margin of the distance to the scene's nearest possible point.
    (The default, 1e6, spends the depth buffer so close to the eye that
    surfaces metres apart in a scene kilometres across fall into one step.)"""
    distance = scale_factor / (2.0 * np.tan(np.radians(fov) / 2.0))
    nearest = max(distance - radius, distance / margin)
    return (margin * distance / nearest) ** 2 / 10.0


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
        fov, scale_factor = 30.0, 1.3 * float(np.max(hi - lo))
        self.view.camera = scene.TurntableCamera(
            fov=fov, elevation=25, azimuth=-20, center=tuple((lo + hi) / 2), scale_factor=scale_factor)
        self.view.camera.depth_value = depth_value(fov, scale_factor, 0.5 * float(np.linalg.norm(hi - lo)))

    def save_png(self, path):
        io.write_png(path, self.canvas.render())

    def canvas_xy(self, visual, local_xyz):
        """Canvas pixels (x right, y down) where `visual` shows its local
        points, an n x 3 array, as last drawn."""
        p = visual.get_transform("visual", "canvas").map(np.asarray(local_xyz, float))
        return p[:, :2] / p[:, 3:4]

    def click_on(self, visual, local_xy):
        """Click the canvas where `visual` shows its local point (x, y)."""
        self.canvas.render()
        event = SimpleNamespace(pos=self.canvas_xy(visual, [[local_xy[0], local_xy[1], 0.0]])[0])
        return visual.query_in_3d(self.canvas, event)

    def close(self):
        self.canvas.close()
