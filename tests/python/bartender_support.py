"""Builders shared by the cube menu tests: the data tree on a survey, cubes
and gridded surfaces that lie on the cube's grid node for node, the
surface lists the property tool hands to `cube_prop_line`, the dialog the
controller showed last, and the wait for the controller's worker threads."""
import numpy as np

from display_fakes import make_vidx
from gsurface_support import laid_surface, sidx
from korvo.widgets.data_tree_base import DataTreeBase
from korvo_plugins.vevoza import bartender
from korvo_plugins.vevoza.new.new import new_cube_from_vidx

SHIFT = 4000000.0  # head and tail entries above and below the surfaces


def cube_vidx(il=(110, 2, 4), xl=(320, 3, 5), dp=(0.0, 5.0, 9)):
    """Volume index from (first, increment, count) per axis; its inlines and
    crosslines are those of `gsurface_support.sidx()`."""
    return make_vidx(il, xl, dp)


def cube_from_vidx(survey, *, vidx=None, name="cube", prop_name="vel", method="depth"):
    """A cube as the host's new-cube maker makes it on `survey` from `vidx`
    (default `cube_vidx()`), its property `prop_name` made by `method`."""
    return new_cube_from_vidx(cube_vidx() if vidx is None else vidx, survey, name, prop_name, method)


def make_gsurface(survey, name, depth, props, record=None):
    """A gridded surface on the cube grid of `record` (default `sidx()`):
    `depth` and each value of `props` (name to values) a number or a grid."""
    record = sidx() if record is None else record
    shape = (record["IL_AMNT"], record["XL_AMNT"])
    grid = np.broadcast_to(np.asarray(depth, dtype=float), shape).copy()
    surface = laid_surface(survey, name, record, grid, with_property=False)
    for prop_name, values in props.items():
        surface.add_property(prop_name, array=np.broadcast_to(np.asarray(values, dtype=float), shape).copy())
    return surface


def make_tree(survey, *objects):
    """A data tree on `survey` holding `objects`."""
    tree = DataTreeBase(survey)
    for dob in objects:
        tree.add_data_object(dob)
    return tree


def opened(dialog_name):
    """The last dialog shown of the class bound as `dialog_name` in the controller's module."""
    return getattr(bartender, dialog_name).opened[-1]


def widened(depths, values, shape=(2, 3)):
    """The lists the property tool hands to `cube_prop_line` for surfaces of
    constant depth and value, given shallow to deep."""
    d = [np.full(shape, float(z)) for z in depths]
    v = [np.full(shape, float(x)) for x in values]
    return [d[0] - SHIFT] + d + [d[-1] + SHIFT], [v[0]] + v + [v[-1]]


def walk_reference(depths, values, samples):
    """One trace by the rule, spelled out: each sample between the two
    entries around it (head and tail included), weight 0 in a layer 1 thick
    or thinner."""
    d = [depths[0] - SHIFT] + list(depths) + [depths[-1] + SHIFT]
    v = [values[0]] + list(values) + [values[-1]]
    out, top = [], 0
    for z in samples:
        while z > d[top + 1]:
            top += 1
            if top + 1 == len(d):
                raise IndexError("Bottom layer depth is too small.")
        thick = d[top + 1] - d[top]
        weight = (z - d[top]) / thick if thick > 1 else 0.0
        out.append(v[top] + (v[top + 1] - v[top]) * weight)
    return out


def wait_all(bt):
    """Waits for every worker thread the controller started; their errors (None for success)."""
    for bee in bt.workerThreads:
        assert bee.wait(60000)
    return [bee.error for bee in bt.workerThreads]
