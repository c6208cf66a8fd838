"""The demo, run as a new user runs it (its own process, Qt and vispy as
`make demo` sets them up, output into a temporary folder): its picture shows
the label names at their points, markers in the colours of their property,
the cube's cage, the one-colour surface in its true depth order before and
behind the sections, and the mask in colours that show on the background;
what it prints is its own report."""
import json
import os
import re
import subprocess
import sys

import numpy as np
import pytest

# every test here reads what a child interpreter made
pytestmark = pytest.mark.slow

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Runs the demo into the folder given, then notes where the labelled points
# landed on the canvas, which colours the markers, the cage and the mask's
# values were given, and, in scene coordinates, the face centres of the
# one-colour surface, the corners (origin, end of the first row, end of the
# first column) of every section image and the scene-to-canvas matrix.
DRIVER = """
import json, sys
import numpy as np
sys.path.insert(0, {demo!r})
import main
out = sys.argv[1]
shown = main.main(out)
labels, points = shown.labels, shown.points
seen = {{
    "png": shown.png,
    "label_xy": shown.viewer.canvas_xy(labels.vs3d[main.VIEWER], labels.vertexes["xyz"]).tolist(),
    "label_color": list(labels.text_style["color"][:3]),
    "marker_colors": np.atleast_2d(points.prepare_atom_style()[2])[:, :3].tolist(),
    "cage": np.unique(shown.cube.cage[main.VIEWER].color[:, :3], axis=0).tolist(),
    "one-colour surface": [s.surf_style["face_color"][:3] for s in shown.surfaces if s.surf_style["face_pure"]],
}}
def to_scene(visual, local):
    p = visual.get_transform("visual", "scene").map(np.asarray(local, float))
    return (p[:, :3] / p[:, 3:4]).tolist()
surface = next(s for s in shown.surfaces if s.surf_style["face_pure"]).vs3d[main.VIEWER]
seen["scene_to_canvas"] = surface.get_transform("scene", "canvas").map(np.eye(4)).tolist()
seen["face_centres"] = to_scene(surface, surface.mesh_data.get_vertices(indexed="faces").mean(axis=1))
sections = [shown.cube.slabpicture[t][main.VIEWER] for t in ("iline", "xline", "depth")]
sections.append(shown.mask.slabpicture["xline"][main.VIEWER])
seen["section_corners"] = [to_scene(v, [[0, 0, 0], [v._data.shape[1], 0, 0], [0, v._data.shape[0], 0]])
                           for v in sections]
mask = shown.mask.prop[shown.mask.current_property]
lo, hi = mask["colorClip"]
values = np.unique(mask["array3d"])
seen["mask"] = np.asarray(mask["colormap_vs"].map((values - lo) / (hi - lo)))[:, :3].tolist()
with open(out + "/seen.json", "w") as f:
    json.dump(seen, f)
"""

CHATTER = re.compile(r"QStandardPaths|XDG_RUNTIME_DIR|uniform is not active|^(DEBUG|INFO|WARNING): |^qt\.|"
                     r"libGL|MESA|Warning", re.MULTILINE)
TOLERANCE = 12  # per channel, 0-255: the lines and glyph cores are drawn in their own colours


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    base = tmp_path_factory.mktemp("demo")
    out, temp = base / "out", base / "temp"
    temp.mkdir()
    env = dict(os.environ, QT_API="pyqt5", TMPDIR=str(temp))
    env.pop("XDG_RUNTIME_DIR", None)  # the demo brings its own
    child = subprocess.run([sys.executable, "-c", DRIVER.format(demo=os.path.join(ROOT, "demo")), str(out)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                           cwd=str(base), timeout=120)
    assert child.returncode == 0, child.stdout
    with open(out / "seen.json") as f:
        seen = json.load(f)
    from vispy.io import read_png
    image = read_png(seen["png"])[..., :3].astype(int)
    return child.stdout, seen, image, temp


def near(image, rgb):
    return np.abs(image - np.asarray(rgb, int)).max(axis=-1) <= TOLERANCE


def to_bytes(colors):
    return np.rint(np.asarray(colors, float) * 255).astype(int)


def test_output_is_the_demos_own_report(demo):
    output, seen, _, temp = demo
    assert not CHATTER.findall(output), output
    for line in ("cube made: 106641 cells, property 'Velocity'", "points coloured by depth; label set: 3 texts",
                 "red = below horizon_b, blue = above it", "INFO Velocity = ", "project saved and loaded back whole",
                 "Demo done"):
        assert line in output, output
    # the cell report stands where the pick is, whatever the streams buffer
    order = [output.index(line) for line in ("scene drawn:", "picking crossline", "INFO Cube Iline = ",
                                             "INFO below_b = ", "project saved")]
    assert order == sorted(order), output
    assert seen["png"].startswith(str(temp.parent))
    assert os.listdir(temp) == []  # its private runtime folder is gone


def test_every_label_name_is_drawn_at_its_point(demo):
    _, seen, image, _ = demo
    lit = near(image, seen["label_color"])
    half = 40  # pixels around the point: a name is some 50 x 25 pixels, centred on it
    for x, y in seen["label_xy"]:
        col, row = int(round(x)), int(round(y))
        window = lit[max(row - half, 0):row + half, max(col - half, 0):col + half]
        assert window.sum() >= 30, (x, y, int(window.sum()))


def test_markers_show_their_property_in_several_colours(demo):
    _, seen, image, _ = demo
    markers = np.unique(to_bytes(seen["marker_colors"]), axis=0)
    packed = lambda rgb: (rgb[..., 0] << 16) | (rgb[..., 1] << 8) | rgb[..., 2]  # noqa: E731
    # A marker's centre is drawn in its face colour, give or take a rounding.
    offsets = np.stack(np.meshgrid([-1, 0, 1], [-1, 0, 1], [-1, 0, 1], indexing="ij"), -1).reshape(-1, 3)
    wanted = packed(np.clip(markers[:, None, :] + offsets[None], 0, 255)).ravel()
    found = image[np.isin(packed(image), wanted)]
    distinct = np.unique(found // 32, axis=0)
    assert len(distinct) >= 4, distinct.tolist()


@pytest.mark.parametrize("name, count, least", [("cage", 4, 50),  # three axes and the edges
                                                ("one-colour surface", 1, 500)])
def test_every_colour_of_the_object_is_drawn(demo, name, count, least):
    _, seen, image, _ = demo
    colors = to_bytes(seen[name])
    assert len(colors) == count
    for rgb in colors:
        assert near(image, rgb).sum() >= least, rgb.tolist()


def faces_before_and_behind_sections(seen, margin=50.0):
    """Canvas pixels of the one-colour surface's face centres that lie in
    front of a section (the ray from the eye through the centre meets one
    more than `margin` scene units farther on and none nearer), and of those
    that lie behind one (a section more than `margin` nearer)."""
    to_canvas = np.asarray(seen["scene_to_canvas"])
    centres = np.asarray(seen["face_centres"])
    canvas = np.column_stack((centres, np.ones(len(centres)))) @ to_canvas
    canvas = canvas[:, :3] / canvas[:, 3:4]

    def unproject(z):
        p = np.column_stack((canvas[:, :2], np.full(len(canvas), z), np.ones(len(canvas)))) @ np.linalg.inv(to_canvas)
        return p[:, :3] / p[:, 3:4]

    ray = unproject(1.0) - unproject(-1.0)  # canvas z grows away from the eye
    ray /= np.linalg.norm(ray, axis=1)[:, None]
    farther_on = []  # per section: how far along the ray past the centre it is met (NaN: missed)
    for origin, row_end, column_end in np.asarray(seen["section_corners"]):
        u, w = row_end - origin, column_end - origin
        normal = np.cross(u, w)
        with np.errstate(divide="ignore", invalid="ignore"):
            t = (origin - centres) @ normal / (ray @ normal)
        hit = centres + t[:, None] * ray - origin
        a, b = hit @ u / (u @ u), hit @ w / (w @ w)
        farther_on.append(np.where((a >= 0) & (a <= 1) & (b >= 0) & (b <= 1), t, np.nan))
    t = np.array(farther_on)
    met = ~np.isnan(t)
    in_front = np.all(~met | (t > margin), axis=0) & np.any(met, axis=0)
    behind = np.any(met & (t < -margin), axis=0)
    pixels = np.rint(canvas[:, :2]).astype(int)
    return pixels[in_front], pixels[behind]


def test_surface_shows_in_front_of_the_sections_and_hides_behind_them(demo):
    _, seen, image, _ = demo
    face = to_bytes(seen["one-colour surface"][0])
    in_front, behind = faces_before_and_behind_sections(seen)
    assert len(in_front) >= 200 and len(behind) >= 200, (len(in_front), len(behind))
    in_front, behind = (near(image[p[:, 1], p[:, 0]], face).mean() for p in (in_front, behind))
    # Markers and label names in front of the surface cover a few faces.
    assert in_front >= 0.8 and behind <= 0.05, (in_front, behind)


def test_mask_values_show_on_the_background(demo):
    _, seen, image, _ = demo
    background = image[0, 0]
    colors = to_bytes(seen["mask"])
    assert len(colors) == 2
    for rgb in colors:
        assert np.abs(rgb - background).max() >= 64, (rgb.tolist(), background.tolist())
        assert near(image, rgb).sum() >= 500, rgb.tolist()
