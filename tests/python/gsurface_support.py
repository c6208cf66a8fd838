"""Builders shared by the gridded-surface tests: index records, depth grids
and surfaces laid on a survey (survey_support.make_survey), as the host
sets them up."""
import numpy as np

from korvo_plugins.gogsurf.surface import Gsurface
from survey_support import make_survey


def sidx(il_frst=110, il_ncrt=2, il_amnt=4, xl_frst=320, xl_ncrt=3, xl_amnt=5):
    return {
        "IL_FRST": il_frst, "IL_LAST": il_frst + il_ncrt * (il_amnt - 1), "IL_NCRT": il_ncrt,
        "IL_AMNT": il_amnt,
        "XL_FRST": xl_frst, "XL_LAST": xl_frst + xl_ncrt * (xl_amnt - 1), "XL_NCRT": xl_ncrt,
        "XL_AMNT": xl_amnt,
    }


def depth_grid(shape=(4, 5), top=500.0):
    i, j = np.indices(shape)
    return top + 10.0 * i + 3.0 * j + 0.5 * i * j


def laid_surface(survey=None, name="horizon", record=None, grid=None, with_property=True):
    """A surface as the host makes one: survey, index record, corners, grid
    and (by default) one property that is current."""
    record = sidx() if record is None else record
    grid = depth_grid((record["IL_AMNT"], record["XL_AMNT"])) if grid is None else grid
    surface = Gsurface(name)
    surface.set_survey(make_survey() if survey is None else survey)
    surface.set_dict_sidx(record)
    surface.init_corners()
    surface.set_gridz(grid)
    if with_property:
        surface.add_property("amp", array=np.arange(grid.size, dtype=float).reshape(grid.shape))
        surface.set_current_property(prop_name="amp")
    return surface
