"""Picking a 2000 x 2000 section: identifier colours, the pick render's
bookkeeping and the decode of the clicked block, natively (the section
image's query_in_3d) and written the numpy way. The canvas is scripted
(no GL), so only the work that grows with the section is timed."""
from types import SimpleNamespace

from bench_support import best_time, use_repository

use_repository(tests=True)

import numpy as np  # noqa: E402

from display_fakes import FakeCube, make_vidx  # noqa: E402
from korvo_plugins.vevoza.slabpicture import SlabPicture  # noqa: E402
from survey_support import fake_survey  # noqa: E402

N = 2000


class Canvas:
    """Returns a block whose clicked pixel is background and whose
    neighbours hold one cell, so the fallback runs."""

    def __init__(self):
        ids = np.zeros(25, np.uint32)
        ids[[0, 1, 5]] = 1234567
        self.block = ids.view(np.uint8).reshape(5, 5, 4)
        self.transforms = SimpleNamespace(canvas_transform=SimpleNamespace(
            map=lambda p: np.array([p[0], p[1], 0.0, 1.0])))

    def render(self, region, bgcolor=None):
        return self.block


def numpy_pick(visual, canvas, event):
    """The same steps in numpy."""
    data, cmap, clim = visual._data, visual.cmap, visual.clim
    nrow, ncol = data.shape
    ids = np.arange(1, data.size + 1, dtype=np.uint32)
    id_data = (ids.view(np.uint8).reshape(-1, 4) / 255.0).astype(np.float32).reshape(nrow, ncol, 4)
    pos = canvas.transforms.canvas_transform.map(event.pos)
    try:
        visual.update_gl_state(blend=False)
        visual.set_data(id_data)
        visual._need_colortransform_update = True
        img = canvas.render((pos[0] - 2, pos[1] - 2, 5, 5), bgcolor=(0, 0, 0, 0))
    finally:
        visual.update_gl_state(blend=True)
        visual.set_data(data)
        visual.cmap, visual.clim = cmap, clim
    idxs = img.reshape(-1, 4).copy().view(np.uint32).ravel()
    idx = idxs[len(idxs) // 2]
    if idx == 0:
        values, counts = np.unique(idxs, return_counts=True)
        values = values[np.argsort(counts)]
        idx = values[-1] if values[-1] != 0 else (values[-2] if len(values) > 1 else 0)
    if 0 < idx <= data.size:
        visual.host_dob.print_section_val(visual.section_type, np.unravel_index(idx - 1, data.shape))


def main():
    cube = FakeCube(fake_survey(), make_vidx(il=(102, 2, 1), xl=(305, 3, N), dp=(1000, 4, N)))
    cube.section_number["iline"] = 102
    picture = SlabPicture(cube, "iline")
    canvas, event = Canvas(), SimpleNamespace(pos=(10.0, 10.0))

    native = best_time(lambda: SlabPicture.query_in_3d(picture, canvas, event))
    numpy_way = best_time(lambda: numpy_pick(picture, canvas, event))
    assert len(set(cube.reports)) == 1  # both ways report the same cell
    print("picking {0} x {0} section: native {1:.1f} ms, numpy {2:.1f} ms, numpy/native {3:.1f}x"
          .format(N, native * 1e3, numpy_way * 1e3, numpy_way / native))


if __name__ == "__main__":
    main()
