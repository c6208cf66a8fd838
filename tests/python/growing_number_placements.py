"""The placements recorded in data/growing_number_placements.json: the
transform matrices of the section pictures, section sheets and cage of a
display cube stand-in whose line and depth numbers grow, and of a gridded
surface laid on the real survey, on each survey of display_fakes.SURVEYS.
test_placement_signs checks that these placements never move.

The record was made before the visuals took the direction of each step from
its increment. Regenerate it only when a change is meant to move where such
cubes and surfaces are drawn, and review the difference:

    /usr/bin/python3 tests/python/growing_number_placements.py [OUT]

writes OUT (by default the data file). Needs the built modules."""
import json
import os
import sys

import import_paths

import_paths.use_repository()  # run as a script: the paths pytest would give

from display_fakes import SECTION_TYPES, SURVEYS, FakeCube, survey_id
from gsurface_support import laid_surface
from survey_support import fake_survey, make_survey

RECORD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "growing_number_placements.json")
# The line grid the display cubes of the record stand on.
RECORD_LINES = {"il": (100, 120), "xl": (300, 340)}


def placements():
    """{key: 4 x 4 matrix}, keys in the order of the record: per survey its
    pictures and sheets ("<survey>/picture/<type>", "<survey>/sheet/<type>")
    and its cage, then every survey's surface ("<survey>/surface")."""
    from korvo_plugins.vevoza.boxframe import Cage
    from korvo_plugins.vevoza.slabpicture import SlabPicture
    from korvo_plugins.vevoza.slabsheet import SlabSheet
    found = {}
    for survey in SURVEYS:
        cube = FakeCube(fake_survey(*survey, **RECORD_LINES))
        key = survey_id(survey)
        for section_type in SECTION_TYPES:
            found["{}/picture/{}".format(key, section_type)] = SlabPicture(cube, section_type).transform.matrix
            found["{}/sheet/{}".format(key, section_type)] = SlabSheet(cube, section_type).transform.matrix
        cage = Cage()
        cage.transform_to_cube(cube)
        found[key + "/cage"] = cage.transform.matrix
    for survey in SURVEYS:
        surface = laid_surface(make_survey(*survey))
        surface.make_vs3d()
        found[survey_id(survey) + "/surface"] = surface.vs3d["viewer"].transform.matrix
    return found


def write(path=RECORD):
    """Writes the placements to `path` as the record holds them: one key and
    its matrix (rows of floats) per line."""
    lines = ['  "{}": {}'.format(key, json.dumps(matrix.tolist())) for key, matrix in placements().items()]
    with open(path, "w") as f:
        f.write("{\n" + ",\n".join(lines) + "\n}\n")


if __name__ == "__main__":
    write(*sys.argv[1:2])
