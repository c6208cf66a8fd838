"""Section renewal of a 400 x 400 x 500 cube: the cube's update_texture (one
3D section visual and one 2D image per type: each cuts its section and takes
the property's colour map and clip) against the same steps written the numpy
way. No GL: the texture upload happens at the next draw and is not timed."""
from bench_support import best_time, use_repository

use_repository(tests=True)

import numpy as np  # noqa: E402

from display_fakes import make_vidx  # noqa: E402
from korvo_plugins.vevoza.cube import Cube  # noqa: E402
from survey_support import fake_survey  # noqa: E402

SHAPE = (400, 400, 500)
AXIS = {"iline": (0, "IL_"), "xline": (1, "XL_"), "depth": (2, "DP_")}


def numpy_update(cube, section_type):
    """The renewal written in numpy: each visual cuts its section; the 2D
    images share one cut."""
    record = cube.prop[cube.current_property]
    axis, prefix = AXIS[section_type]
    vidx = cube.dict_vidx
    index = int(np.rint((cube.section_number[section_type] - vidx[prefix + "FRST"]) / vidx[prefix + "NCRT"]))
    cut = lambda: np.ascontiguousarray(np.take(record["array3d"], index, axis=axis).T)
    for visual in list(cube.slabpicture[section_type].values()) + list(cube.section_image[section_type].values()):
        visual.set_data(cut())
        visual.cmap, visual.clim = record["colormap_vs"], record["colorClip"]


def main():
    cube = Cube("bench")
    cube.make_from_vidx(make_vidx(il=(100, 1, SHAPE[0]), xl=(1, 1, SHAPE[1]), dp=(0, 4, SHAPE[2])), fake_survey())
    i, j, k = (np.arange(n, dtype=np.float32) for n in SHAPE)
    cube.add_property("amp", array=i[:, None, None] + 0.1 * j[None, :, None] + 0.01 * k[None, None, :])
    cube.set_current_property(prop_name="amp")
    cube.set_section_number()
    for t in AXIS:
        cube.make_image_3d(t)
        cube.plot_image_vs(t)
    for t in AXIS:
        native = best_time(lambda: cube.update_texture(t))
        numpy_way = best_time(lambda: numpy_update(cube, t))
        print("update_texture {:5s} on {}: native {:.2f} ms, numpy {:.2f} ms, numpy/native {:.2f}x"
              .format(t, "x".join(map(str, SHAPE)), native * 1e3, numpy_way * 1e3, numpy_way / native))


if __name__ == "__main__":
    main()
