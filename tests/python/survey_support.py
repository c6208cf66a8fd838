"""Surveys the tests stand on: the geometry record of a rotated survey of
either handedness, a real survey made from it and a light stand-in of one.
Every builder takes (thumb, azimuth) in that order, the rest by keyword."""
from types import SimpleNamespace

import numpy as np

from korvo_plugins.dezirezo.survey import Survey

# First node (1000, 2000); 25 m per inline number, 12.5 m per crossline number;
# inlines 100 to 200 and crosslines 300 to 500 unless a builder is told others.
ORIGIN = (1000.0, 2000.0)
IL_STEP, XL_STEP = 25.0, 12.5
IL_LINES, XL_LINES = (100, 200), (300, 500)


def survey_geometry(thumb="up", azimuth=30.0, *, origin=ORIGIN, il_step=IL_STEP, xl_step=XL_STEP,
                    il=IL_LINES, xl=XL_LINES):
    """Geometry record of a survey whose inlines run along `azimuth` (degrees
    from +X) with inline numbers growing 90 degrees to the left ("up") or
    right ("down"), from line numbers `il` and `xl` (first, last)."""
    a = np.radians(azimuth)
    along = np.array([np.cos(a), np.sin(a)])
    across = np.array([-np.sin(a), np.cos(a)]) * (1 if thumb == "up" else -1)
    p1 = np.array(origin)
    p2 = p1 + xl_step * (xl[1] - xl[0]) * along
    p3 = p1 + il_step * (il[1] - il[0]) * across
    return {
        "P1_CRSX": p1[0], "P1_CRSY": p1[1], "P1_ILNO": il[0], "P1_XLNO": xl[0],
        "P2_CRSX": p2[0], "P2_CRSY": p2[1], "P2_XLNO": xl[1],
        "P3_CRSX": p3[0], "P3_CRSY": p3[1], "P3_ILNO": il[1],
    }


def make_survey(thumb="up", azimuth=30.0, *, il=IL_LINES, xl=XL_LINES, name="survey"):
    """A real, initialized survey on `survey_geometry(thumb, azimuth, il=il, xl=xl)`."""
    survey = Survey(name)
    survey.set_geometry(survey_geometry(thumb, azimuth, il=il, xl=xl))
    survey.initialize()
    assert survey.thumb == thumb
    return survey


def fake_survey(thumb="up", azimuth=30.0, *, origin=ORIGIN, il_step=IL_STEP, xl_step=XL_STEP,
                il=IL_LINES, xl=XL_LINES):
    """A light survey stand-in (a namespace, no initialize needed) holding the
    geometry record, handedness and line azimuths the display visuals read."""
    geometry = survey_geometry(thumb, azimuth, origin=origin, il_step=il_step, xl_step=xl_step, il=il, xl=xl)
    return SimpleNamespace(geometry=geometry, thumb=thumb,
                           azimuth={"iline": azimuth, "xline": azimuth + (90.0 if thumb == "up" else -90.0)})
