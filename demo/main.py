"""The main job: build a project, show it, save it, load it back.

A rotated survey; a cube with a synthetic velocity, its three middle sections
and its cage; two gridded surfaces and, through the cube menu controller, a
property interpolated between them and a mask below the deeper one; a point
set and a label set. Everything is drawn in one 3D scene rendered to a PNG, a
section cell is picked, and the whole project is saved to one database and
loaded back. Run with `make demo`; outputs go to demo/out/, or to the folder
given as the first argument.
"""
import logging
import os
import shutil
import sys
import tempfile
from types import SimpleNamespace

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
for sub in ("", "korvo_plugins", "host"):
    sys.path.insert(0, os.path.join(ROOT, sub))
sys.path.insert(0, HERE)
os.environ.setdefault("QT_API", "pyqt5")

OUT = os.path.join(HERE, "out")
VIEWER = "viewer3d"


def main(out_dir=OUT):
    """Run the demo into `out_dir`; returns what it built and the viewer it
    drew them in (closed)."""
    # Qt wants a runtime folder of the user's own (mode 0700) and complains
    # on every run without one: the run gets a private one, removed after.
    runtime = tempfile.mkdtemp(prefix="korvo-demo-runtime-")
    previous = os.environ.get("XDG_RUNTIME_DIR")
    os.environ["XDG_RUNTIME_DIR"] = runtime
    try:
        return run(out_dir)
    finally:
        if previous is None:
            os.environ.pop("XDG_RUNTIME_DIR", None)
        else:
            os.environ["XDG_RUNTIME_DIR"] = previous
        shutil.rmtree(runtime, ignore_errors=True)


def run(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    project = os.path.join(out_dir, "project.db")
    if os.path.exists(project):
        os.remove(project)

    from qtpy.QtWidgets import QApplication

    app = QApplication.instance() or QApplication([])  # noqa: F841 (fonts and canvases need it)

    import cube_step
    import points_step
    import project_step
    import surface_step
    import survey_step
    from korvo.utils.logger import logger
    from scene import Viewer

    logger.setLevel(logging.WARNING)  # progress lines of the tools are many; the pick report is shown below

    survey = survey_step.run(project, out_dir)
    cube = cube_step.run(survey, VIEWER)
    surfaces = surface_step.make_surfaces(cube, survey, VIEWER)
    surface_step.derive_properties(cube, survey, surfaces)
    points, labels = points_step.run(cube, VIEWER)

    # The sections show the interpolated property; a copy of the cube shows
    # the mask on a crossline of its own.
    cube.set_gradient("amp", gradient="viridis")
    cube.set_current_property(prop_name="amp")
    cube.update_plots_by_prop()
    mask_view = cube_step.mask_view(cube, "below_b", surfaces[-1].name, VIEWER)

    viewer = Viewer()
    viewer.attach(cube_step.visuals(cube, VIEWER))
    viewer.attach([mask_view.slabpicture["xline"][VIEWER]])
    viewer.attach(s.vs3d[VIEWER] for s in surfaces)
    viewer.attach([points.vs3d[VIEWER], labels.vs3d[VIEWER]])
    viewer.aim(cube.xyz_range)
    png = os.path.join(out_dir, "project_scene.png")
    viewer.save_png(png)
    print("scene drawn:", png)

    # Pick one cell of the inline section; the cube reports it.
    logger.setLevel(logging.INFO)
    inline = cube.slabpicture["iline"][VIEWER]
    # The report goes to the logger's stream (stderr): what this one printed goes first.
    print(f"picking crossline index 8, depth index 12 of inline {cube.section_number['iline']}:", flush=True)
    viewer.click_on(inline, (8.5, 12.5))
    logger.setLevel(logging.WARNING)
    viewer.close()

    project_step.run(project, survey, cube, surfaces, points, labels)
    print("Demo done: outputs in", out_dir)
    return SimpleNamespace(survey=survey, cube=cube, surfaces=surfaces, points=points, labels=labels,
                           mask=mask_view, viewer=viewer, png=png)


if __name__ == "__main__":
    main(*sys.argv[1:2])
