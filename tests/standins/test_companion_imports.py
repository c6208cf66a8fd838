"""Every name the data objects and the cube menu import from these
companions at load, under the module paths they use."""
import importlib

import pytest

NAMES = [
    ("ravodov.funs.property_ops", "add_property set_clip set_gradient make_colormap "
                                  "set_current_property"),
    ("korvo_plugins.ravodov.funs.property_ops", "add_property set_current_property"),
    ("ravodov.utils", "ATOM_STYLE point_in_polygon_use_mpltpath "
                      "point_in_polygon_use_shapely copy_property"),
    ("korvo_plugins.ravodov.style_pages", "GraphicsPage DataInfoPage"),
    ("korvo_plugins.vevoza.style_pages", "GraphicsPage DataInfoPage"),
    ("korvo_plugins.gogsurf.style_pages", "DataInfoPage"),
    ("korvo_plugins.vevoza.extfmt.ost_seis", "write_parm write_seis write_ostrel"),
    ("korvo_plugins.vevoza.extfmt.voxet", "write_voxet_files load_cube"),
    ("korvo_plugins.vevoza.extfmt.segy", "write_segy"),
    ("korvo_plugins.vevoza.extfmt.javaseis", "write_javaseis load_cube"),
    ("korvo_plugins.vevoza.expt.write_file", "write_vidx write_sgmt"),
    ("korvo_plugins.vevoza.cut", "cut_cube nearest_sample section_index"),
    ("korvo_plugins.vevoza.function", "vidx_dict2list"),
    ("korvo_plugins.vevoza.new.new", "new_cube_from_vidx"),
]


@pytest.mark.parametrize("module, names", NAMES)
def test_names_are_there(module, names):
    loaded = importlib.import_module(module)
    for name in names.split():
        assert hasattr(loaded, name), name


def test_each_package_has_page_classes_of_its_own():
    from korvo_plugins.gogsurf import style_pages as surface
    from korvo_plugins.ravodov import style_pages as point
    from korvo_plugins.vevoza import style_pages as cube
    pages = {cube.GraphicsPage, cube.DataInfoPage, point.GraphicsPage,
             point.DataInfoPage, surface.DataInfoPage}
    assert len(pages) == 5 and all(isinstance(page, type) for page in pages)
