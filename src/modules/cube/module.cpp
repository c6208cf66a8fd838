// korvo_plugins.vevoza.cube: the seismic cube data object.
#include "bind/module.hpp"
#include "cube.hpp"

// The imports fill g, the module's globals, under the names given; the methods look up their
// helpers there, as g["np"], g["get_parm_from_vidx"], g["xy2ln"] and g["vidx_dict2list"] in
// records.cpp, so each name used there must be imported here.
KORVO_MODULE(cube, g,
             "The seismic cube data object, Cube: samples on an inline x crossline x depth grid placed on a "
             "survey, its properties, section visuals, exchange files and store.") {
    // The second argument is the name the module is held under in g, so the methods reach numpy as
    // g["np"], not as "numpy".
    g.import_module("os.path", "osp");
    g.import_module("copy", "copy");
    g.import_module("numpy", "np");
    g.import_module("vispy.scene", "scene");
    g.import_from("vispy.visuals.transforms", {"STTransform"});
    g.import_from("korvo.utils.convert_parms", {"get_vxyz_from_parm", "get_vxyz_from_vidx", "get_parm_from_vidx"});
    g.import_from("korvo.utils.convert_grid", {"ln2xy", "xy2ln"});
    g.import_from("korvo.utils.logger", {"logger"});
    g.import_from("korvo.utils.functions", {"myprint"});
    g.import_from("ravodov.funs.property_ops",
                  {"add_property", "set_clip", "set_gradient", "make_colormap", "set_current_property"});
    g.import_from("korvo_plugins.files", {"path_name"});
    g.import_from(".extfmt.ost_seis", {"write_parm", "write_seis", "write_ostrel"});
    g.import_from(".extfmt.voxet_files", {"write_voxet_files"});
    g.import_from(".extfmt.segy", {"write_segy"});
    g.import_from(".extfmt.javaseis_files", {"write_javaseis"});
    g.import_from(".extfmt.cube_version", {"cube_version", "PARM_COUNTS", "no_property"});
    g.import_from(".expt.write_file", {"write_vidx", "write_sgmt"});
    g.import_from(".cut", {"cut_cube", "nearest_sample", "section_index"});
    g.import_from(".function", {"vidx_dict2list"});
    g.import_from(".slabpicture", {"SlabPicture"});
    g.import_from(".boxframe", {"Cage"});
    g.import_from(".style_pages", {"GraphicsPage", "DataInfoPage"});
    g.import_from(".dbsqlite", {"DBSQLite"});

    // The builder makes class Cube with no base classes (the empty tuple) and the docstring given.
    ClassBuilder c(g, "Cube", py::tuple(),
                   "A seismic cube: a regular grid of samples over inline numbers, crossline numbers and "
                   "depths, placed on a survey, with named 3D properties and their section visuals.\n\n"
                   "Cube(name=None) is empty; make_from_vidx or make_from_vxyz places it. Every property "
                   "array has the axes inline, crossline, depth (IL_AMNT x XL_AMNT x DP_AMNT).");
    // These are class attributes. init_cube copies geometry_type onto each instance, and
    // prop_array_key names the entry of a property record that holds its array; the save check and
    // the percentiles both read it as record[key].
    c.attr("geometry_type", py::str("Cube"));
    c.attr("prop_array_key", py::str("array3d"));
    // Each add_ call defines one group of the class's methods on c, and finish closes the class
    // after the last of them.
    korvo::cube::add_frame(c);
    korvo::cube::add_properties(c);
    korvo::cube::add_cell_origin(c);
    korvo::cube::add_edits(c);
    korvo::cube::add_cage_visual(c);
    korvo::cube::add_corners(c);
    korvo::cube::add_percentiles(c);
    korvo::cube::add_section_cut(c);
    korvo::cube::add_section_numbers(c);
    korvo::cube::add_sections(c);
    korvo::cube::add_builders(c);
    korvo::cube::add_subset(c);
    korvo::cube::add_dataset_writers(c);
    korvo::cube::add_traces(c);
    korvo::cube::add_file_writers(c);
    korvo::cube::add_persistence(c);
    korvo::cube::add_copy(c);
    c.finish();
}
