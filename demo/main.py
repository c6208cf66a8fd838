"""The main job: build a project, show it, save it, load it back.

Run with `make demo` (under xvfb-run, Qt binding pinned to PyQt5). Output goes
to demo/out/: the project database and the pictures.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
for sub in ("", "korvo_plugins", "host"):
    sys.path.insert(0, os.path.join(ROOT, sub))
os.environ.setdefault("QT_API", "pyqt5")

OUT = os.path.join(HERE, "out")


def main():
    os.makedirs(OUT, exist_ok=True)
    project = os.path.join(OUT, "project.db")
    if os.path.exists(project):
        os.remove(project)

    import survey_step

    survey = survey_step.run(project, OUT)
    print("Demo done: outputs in", OUT)
    return survey


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    main()
