"""Demo step: a cube with a synthetic velocity on the survey, its three
middle sections and its cage."""
import numpy as np

from korvo_plugins.vevoza.cube import Cube

VIDX = {"IL_FRST": 120, "IL_LAST": 280, "IL_NCRT": 4, "IL_AMNT": 41,
        "XL_FRST": 1050, "XL_LAST": 1350, "XL_NCRT": 6, "XL_AMNT": 51,
        "DP_FRST": 1000, "DP_LAST": 3000, "DP_NCRT": 40, "DP_AMNT": 51}


def velocity():
    il, xl, dp = np.meshgrid(np.arange(41), np.arange(51), np.arange(51), indexing="ij")
    dome = 300.0 * np.exp(-((il - 20) ** 2 + (xl - 25) ** 2) / 300.0)
    return (1500.0 + 30.0 * dp + dome + 80.0 * np.sin((dp * 40.0 + dome) / 120.0)).astype(np.float32)


def run(survey, viewer):
    cube = Cube("Velocity cube")
    # The property made with the cube takes its name from the data type.
    cube.make_from_vidx(dict(VIDX), survey, array3d=velocity(), dataVelType="Velocity")
    prop_name = cube.dict_parm["DATA_VEL_TYPE"]
    cube.set_gradient(prop_name, gradient="viridis")
    cube.set_current_property(prop_name=prop_name)
    cube.set_section_number()
    cube.init_xyz_range()
    for section_type in ("iline", "xline", "depth"):
        cube.make_image_3d(section_type, parent=viewer)
    cube.plot_cage_vs(parent=viewer)
    print(f"cube made: {cube.get_cell_number()} cells, property {prop_name!r}, "
          f"sections {cube.section_number}")
    return cube


def visuals(cube, viewer):
    out = [cube.slabpicture[t][viewer] for t in ("iline", "xline", "depth")]
    return out + [cube.cage[viewer]]


# Colours of a mask's values, 0 and 1, as the demo's report names them: both
# show on the viewer's white background (greys would draw 1 in white).
MASK_COLOURS = (("blue", [70, 110, 200, 255]), ("red", [215, 50, 50, 255]))


def mask_view(cube, prop_name, surface_name, viewer):
    """A copy of the cube showing the mask `prop_name`, 1 below the surface
    `surface_name`, on a crossline near its far end."""
    view = cube.copy_object(cube.name + " " + prop_name)
    ticks = [[float(value), rgba] for value, (_, rgba) in enumerate(MASK_COLOURS)]
    view.set_gradient(prop_name, gradient={"name": "mask", "mode": "rgb", "ticks": ticks})
    view.set_current_property(prop_name=prop_name)
    view.set_section_number()
    view.make_image_3d("xline", parent=viewer)
    view.move_section("xline", cube.dict_vidx["XL_LAST"] - 2 * cube.dict_vidx["XL_NCRT"])
    (above, _), (below, _) = MASK_COLOURS
    print(f"mask {prop_name!r} on crossline {view.section_number['xline']}: "
          f"{below} = below {surface_name}, {above} = above it")
    return view
