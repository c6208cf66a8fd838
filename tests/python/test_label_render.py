"""Label texts drawn on a real canvas (PyQt5 under xvfb, Mesa's software
GL): the style's scale and the font size both count, and the anchors
place a text on either side of its point."""
from types import SimpleNamespace

import numpy as np
import pytest

from display_fakes import close_viewer, make_viewer
from korvo_plugins.zedirid.label import Label
from korvo_plugins.zedirid.utils import TEXT_STYLE

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

WIDTH, HEIGHT = 400, 200


@pytest.fixture(scope="module")
def viewer():
    from vispy import scene
    canvas, view = make_viewer(size=(WIDTH, HEIGHT))
    canvas.bgcolor = "black"
    view.camera = scene.PanZoomCamera(rect=(0, 0, WIDTH, HEIGHT))
    yield SimpleNamespace(canvas=canvas, view=view)
    close_viewer(canvas)


def lit_pixels(viewer, **style):
    """Rows and columns of the lit pixels of "HELLO" at the canvas centre."""
    lab = Label("l")
    lab.set_vertexes(np.array([[WIDTH / 2, HEIGHT / 2, 0.0]]))
    lab.set_labels(["HELLO"])
    lab.set_text_style(dict(TEXT_STYLE, **style))
    lab.make_vs2d()
    visual = lab.vs2d["viewer"]
    visual.parent = viewer.view.scene
    try:
        image = viewer.canvas.render()
    finally:
        visual.parent = None
    return np.nonzero(image[..., :3].max(axis=-1) > 64)


def area(viewer, **style):
    return len(lit_pixels(viewer, **style)[0])


@pytest.mark.parametrize("size", [10, 20])
def test_scale_and_font_size_both_count(qapp, viewer, size):
    base = area(viewer, font_size=size, scale=[1.0, 1.0])
    assert base > 50
    assert 3.0 < area(viewer, font_size=size, scale=[2.0, 2.0]) / base < 5.0
    assert 1.5 < area(viewer, font_size=size, scale=[2.0, 1.0]) / base < 2.5
    if size == 20:
        assert 3.0 < base / area(viewer, font_size=10, scale=[1.0, 1.0]) < 5.0


@pytest.mark.parametrize("low, high, axis", [((0.1, 0.5), (0.9, 0.5), 1), ((0.5, 0.1), (0.5, 0.9), 0)])
def test_outer_anchor_bands_put_the_text_on_either_side_of_its_point(qapp, viewer, low, high, axis):
    point = (HEIGHT / 2, WIDTH / 2)[axis]  # (row, column) of the point; rows grow downwards
    ends = []
    for anchor in (low, (0.5, 0.5), high):
        lit = lit_pixels(viewer, font_size=14, anchor=list(anchor))[axis]
        ends.append((lit.min() - point, lit.max() - point))
    (low_min, low_max), (mid_min, mid_max), (high_min, high_max) = ends
    assert mid_min < -2 and mid_max > 2            # centred: across the point
    one_side = low_min >= -2 and high_max <= 2     # low band after the point, high band before it
    other_side = low_max <= 2 and high_min >= -2
    assert one_side or other_side
