"""Scene node of a gridded surface: one mesh over the grid, coloured per node,
with optional grid lines.

Node [i, j] of the grid `z` stands at (i, j, z[i, j]) in the node's own
coordinates; the owner places it in the scene through `transform`.
"""
import numpy as np
from vispy import scene


class Surface(scene.visuals.SurfacePlot):
    """Surface mesh of a 2D grid.

    `z`: 2D grid of values (axis 0 is the local x, axis 1 the local y).
    `colors`: RGBA floats in [0, 1], one per node (shape z.shape + (4,)), or
    None for the library's one colour. `edge_color`: RGBA floats of the grid
    lines; lines are drawn only when its alpha is above 0.
    """

    def __init__(self, z=None, colors=None, edge_color=(0.0, 0.0, 0.0, 0.0), **kwargs):
        z = np.asarray(z)
        if z.ndim != 2 or min(z.shape) < 1:
            raise ValueError("A surface needs a 2D grid of values, got shape {}".format(z.shape))
        # Colours as given, unlit: a light would tint them.
        kwargs.setdefault("shading", None)
        # vispy's constructor refuses per-node colours in grid layout, so they
        # go onto the mesh data afterwards.
        super().__init__(z=z, **kwargs)
        if colors is not None:
            self.set_node_colors(colors)
        edge_color = [float(c) for c in edge_color]
        # Faces sit a little behind so that grid lines at the same depth show.
        self.set_gl_state(depth_test=True, polygon_offset_fill=True, polygon_offset=(1.0, 1.0))
        self.unfreeze()
        self.edge_color = edge_color
        self.edges = None
        self.freeze()
        if len(edge_color) == 4 and edge_color[3] > 0.0:
            segments = grid_segments(z)  # none on a single node
            if len(segments):
                self.edges = scene.visuals.Line(pos=segments, color=edge_color,
                                                connect="segments", parent=self)

    def set_node_colors(self, colors):
        """Per-node RGBA floats, shape (ni, nj, 4) for an (ni, nj) grid."""
        shape = self.mesh_data.get_vertices().shape[0]
        colors = np.asarray(colors, dtype=np.float32)
        if colors.ndim < 2 or colors.shape[-1] != 4 or colors.size != shape * 4:
            raise ValueError("Node colours must be RGBA, one per node of the grid: "
                             "{} nodes, got shape {}".format(shape, colors.shape))
        self.mesh_data.set_vertex_colors(colors.reshape(-1, 4))
        self.mesh_data_changed()


def grid_segments(z):
    """Pairs of end points of the grid lines between neighbouring nodes, as
    rows (i, j, z[i, j]) in the order along the rows, then along the columns."""
    ni, nj = z.shape
    nodes = np.empty((ni, nj, 3), dtype=np.float32)
    nodes[..., 0] = np.arange(ni)[:, None]
    nodes[..., 1] = np.arange(nj)[None, :]
    nodes[..., 2] = z
    along_rows = np.stack((nodes[:, :-1], nodes[:, 1:]), axis=2).reshape(-1, 3)
    along_cols = np.stack((nodes[:-1, :], nodes[1:, :]), axis=2).reshape(-1, 3)
    return np.concatenate((along_rows, along_cols))
