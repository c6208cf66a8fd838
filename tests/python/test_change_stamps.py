"""Change tracking shared by the point set, the label set and the gridded
surface: LMT now, LST before it when the component must still be written and
after it when it is up to date; a failing `save` changes nothing."""
import numpy as np
import pytest

from korvo.utils.envars import LMT_LST_DELTA


def point():
    from korvo_plugins.ravodov.point import Point
    p = Point("p")
    return p, p.vertexes, "xyz", lambda value, save: p.set_vertexes(value, save=save), np.zeros((2, 3))


def label():
    from korvo_plugins.zedirid.label import Label
    lab = Label("l")
    return lab, lab.vertexes, "label", lambda value, save: lab.set_labels(value, save=save), ["a", "b"]


def surface():
    from korvo_plugins.gogsurf.surface import Gsurface
    s = Gsurface("s")
    return s, s.gridz, "array", lambda value, save: s.set_gridz(value, save=save), np.ones((2, 2))


class Untestable:
    def __bool__(self):
        raise RuntimeError("no truth")


@pytest.mark.parametrize("make", [point, label, surface], ids=["point", "label", "surface"])
def test_stamps_follow_save_and_a_failing_save_changes_nothing(make):
    _, record, key, setter, value = make()
    assert record[key] is None and record[key + "LMT"] >= record[key + "LST"]

    setter(value, True)
    assert record[key + "LMT"] - record[key + "LST"] == LMT_LST_DELTA
    setter(value, False)
    assert record[key + "LST"] - record[key + "LMT"] == LMT_LST_DELTA

    before = dict(record)
    with pytest.raises(RuntimeError):
        setter(value, Untestable())
    assert record.keys() == before.keys()
    assert all(record[k] is before[k] for k in before)
