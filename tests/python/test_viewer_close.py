"""A canvas the tests close ends its GL widget at once: one left to the
garbage collector may end in the middle of another canvas's render, and
its end makes its own GL context current there."""
import gc

import numpy as np
import pytest

from display_fakes import close_viewer, make_viewer

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps


def test_a_closed_viewer_cannot_end_inside_another_viewers_render(qapp):
    from vispy.scene.visuals import Image

    class Collecting(Image):
        def draw(self):
            gc.collect()        # as the collector may, at any allocation
            return Image.draw(self)

    old, old_view = make_viewer(size=(40, 40))
    Image(np.zeros((4, 4), np.float32), parent=old_view.scene)
    old.render()
    close_viewer(old)
    held = [old, old_view]
    held.append(held)           # only a collection ends it now
    del old, old_view, held
    canvas, view = make_viewer(size=(40, 40))
    Collecting(np.ones((4, 4), np.float32), parent=view.scene)
    try:
        assert canvas.render().shape == (40, 40, 4)
    finally:
        close_viewer(canvas)
