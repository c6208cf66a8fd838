"""Demo step: a rotated survey from three corner points, saved, loaded back
into a fresh survey, compared, and its box outline and labels drawn."""
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from korvo_plugins.dezirezo.survey import Survey  # noqa: E402
from project_step import load, save  # noqa: E402

# A survey turned 30 degrees: 25 m between inlines 100..300, 12.5 m between
# crosslines 1000..1400.
ANGLE = np.radians(30.0)
ORIGIN = np.array([500000.0, 6700000.0])
XL_DIR = np.array([np.cos(ANGLE), np.sin(ANGLE)])
IL_DIR = np.array([-np.sin(ANGLE), np.cos(ANGLE)])


def geometry():
    p2 = ORIGIN + 12.5 * 400 * XL_DIR
    p3 = ORIGIN + 25.0 * 200 * IL_DIR
    return {
        "P1_CRSX": float(ORIGIN[0]), "P1_CRSY": float(ORIGIN[1]), "P1_ILNO": 100, "P1_XLNO": 1000,
        "P2_CRSX": float(p2[0]), "P2_CRSY": float(p2[1]), "P2_XLNO": 1400,
        "P3_CRSX": float(p3[0]), "P3_CRSY": float(p3[1]), "P3_ILNO": 300,
    }


def run(project, out_dir):
    survey = Survey("Survey")
    survey.set_geometry(geometry())
    survey.initialize()

    save(project, [survey])
    loaded = load(project, Survey, survey.name, None)
    for attr in ("geometry", "step", "azimuth", "thumb", "binning"):
        if getattr(loaded, attr) != getattr(survey, attr):
            raise SystemExit(f"survey {attr} differs after the round trip")
    print(f"survey saved and loaded back: thumb {loaded.thumb}, "
          f"inline azimuth {loaded.azimuth['iline']:.1f} deg, "
          f"{loaded.binning['il_amnt']:.0f} x {loaded.binning['xl_amnt']:.0f} lines")

    line, label = loaded.make_plot()
    xyz = line.vertexes["xyz"]
    ring = np.vstack([xyz, xyz[:1]])
    fig, ax = plt.subplots(figsize=(7, 7))
    ax.plot(ring[:, 0], ring[:, 1], "-", color="tab:blue")
    for (x, y, _), text in zip(label.vertexes["xyz"], label.vertexes["label"]):
        ax.annotate(text, (x, y), ha="center", fontsize=9)
    ax.set_aspect("equal")
    ax.set_title("Survey box")
    path = os.path.join(out_dir, "survey_box.png")
    fig.savefig(path, dpi=80)
    plt.close(fig)
    print("survey box drawn:", path)
    return loaded
