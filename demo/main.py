"""The main job: build a project, show it, save it, load it back.

A rotated survey; a cube with a synthetic velocity, its three middle sections
and its cage; two gridded surfaces and, through the cube menu controller, a
property interpolated between them and a mask below the deeper one; a point
set and a label set. Everything is drawn in one 3D scene rendered to a PNG, a
section cell is picked, and the whole project is saved to one database and
loaded back. Run with `make demo`; outputs go to demo/out/.
"""
import logging
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
for sub in ("", "korvo_plugins", "host"):
    sys.path.insert(0, os.path.join(ROOT, sub))
sys.path.insert(0, HERE)
os.environ.setdefault("QT_API", "pyqt5")

OUT = os.path.join(HERE, "out")
VIEWER = "viewer3d"


def main():
    os.makedirs(OUT, exist_ok=True)
    project = os.path.join(OUT, "project.db")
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

    survey = survey_step.run(project, OUT)
    cube = cube_step.run(survey, VIEWER)
    surfaces = surface_step.make_surfaces(cube, survey, VIEWER)
    surface_step.derive_properties(cube, survey, surfaces)
    points, labels = points_step.run(cube, VIEWER)

    # The sections show the interpolated property; a copy of the cube shows
    # the mask on a crossline of its own.
    cube.set_gradient("amp", gradient="viridis")
    cube.set_current_property(prop_name="amp")
    cube.update_plots_by_prop()
    mask_view = cube_step.mask_view(cube, "below_b", VIEWER)

    viewer = Viewer()
    viewer.attach(cube_step.visuals(cube, VIEWER))
    viewer.attach([mask_view.slabpicture["xline"][VIEWER]])
    viewer.attach(s.vs3d[VIEWER] for s in surfaces)
    viewer.attach([points.vs3d[VIEWER], labels.vs3d[VIEWER]])
    viewer.aim(cube.xyz_range)
    png = os.path.join(OUT, "project_scene.png")
    viewer.save_png(png)
    print("scene drawn:", png)

    # Pick one cell of the inline section; the cube reports it.
    logger.setLevel(logging.INFO)
    inline = cube.slabpicture["iline"][VIEWER]
    print(f"picking crossline index 8, depth index 12 of inline {cube.section_number['iline']}:")
    viewer.click_on(inline, (8.5, 12.5))
    logger.setLevel(logging.WARNING)
    viewer.close()

    project_step.run(project, survey, cube, surfaces, points, labels)
    print("Demo done: outputs in", OUT)


if __name__ == "__main__":
    main()
