"""Demo step: two gridded surfaces through the cube, then, through the cube
menu controller, a property interpolated between them and a mask below the
deeper one."""
import numpy as np

from korvo.widgets.data_tree_base import DataTreeBase
from korvo_plugins.gogsurf.surface import Gsurface
from korvo_plugins.vevoza.bartender import Bartender

INDEX_KEYS = ("IL_FRST", "IL_LAST", "IL_NCRT", "IL_AMNT", "XL_FRST", "XL_LAST", "XL_NCRT", "XL_AMNT")


def make_surfaces(cube, survey, viewer):
    v = cube.dict_vidx
    i, j = np.indices((v["IL_AMNT"], v["XL_AMNT"]))
    top, span = v["DP_FRST"], v["DP_LAST"] - v["DP_FRST"]
    wave = np.sin(2 * np.pi * i / v["IL_AMNT"]) * np.cos(np.pi * j / v["XL_AMNT"])
    surfaces = []
    for name, level, value, colour in (("horizon_a", 0.3, 10.0, [0.9, 0.5, 0.1, 1.0]),
                                       ("horizon_b", 0.7, 20.0, None)):
        grid = top + span * (level + 0.1 * wave)
        s = Gsurface(name, grid)
        s.set_survey(survey)
        s.set_dict_sidx({k: v[k] for k in INDEX_KEYS})
        s.init_corners()
        s.set_xyz_range()
        s.add_property("depth", array=grid.copy(), gradient="viridis")
        s.add_property("amp", array=np.full(grid.shape, value))
        s.set_current_property(prop_name="depth")
        if colour:
            s.surf_style.update(face_pure=True, face_color=colour, draw_edge=True, edge_color=[40, 40, 40, 255])
        s.make_vs3d(viewer)
        surfaces.append(s)
    return surfaces


def derive_properties(cube, survey, surfaces):
    tree = DataTreeBase(survey)
    for dob in [cube] + surfaces:
        tree.add_data_object(dob)
    menu = Bartender(tree)
    names = ", ".join(s.name for s in surfaces)
    menu.prop_from_gsurf_worker(cube.name, names, "amp", 1)
    menu.mask_by_gsurf_worker(cube.name, surfaces[-1].name, "below_b", 1)
    amp = cube.prop["amp"]["array3d"]
    mask = cube.prop["below_b"]["array3d"]
    print(f"property 'amp' between the surfaces: {np.nanmin(amp):.1f} .. {np.nanmax(amp):.1f}; "
          f"mask 'below_b' marks {int(mask.sum())} of {mask.size} samples")
    return tree, menu
