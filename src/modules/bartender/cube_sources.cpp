// Handlers that bring new cubes into the data tree: from a volume index, as a
// subcube of a cube in the tree, and from Voxet and JavaSeis files. Each hands
// its cube over with `treebase.sigDataObjectLoaded.emit(cube)`; the tree
// enters it in `object_data` on its own thread.
#include "bartender.hpp"
#include "bind/pyops.hpp"
#include "bind/subset_picks.hpp"
#include "traceback_entry.hpp"

namespace korvo::bartender {

using namespace korvo::bind;

namespace {

// The name of a cube read from a file: None keeps the name it was written with.
py::object optional_name(py::handle name) {
    // None passes through so the loader keeps the stored name. Anything else must pass plain_name,
    // whose label appears in its error.
    return name.is_none() ? py::none() : py::object(plain_name(name, "object_name (an object name)"));
}

// Each worker calls this as its last step, after the object is fully built and configured.
void emit_loaded(py::handle self, py::handle dob) {
    self.attr("treebase").attr("sigDataObjectLoaded").attr("emit")(dob);
}

}  // namespace

// Both names are checked before new_cube_from_vidx runs, so a bad name fails without building
// anything. dict_vidx and prop_method are passed on unchecked.
void new_from_vidx_worker(const Globals& g, py::object self, py::object dict_vidx, py::object cube_name,
                          py::object prop_name, py::object prop_method) {
    cube_name = plain_name(cube_name, "cube_name (an object name)");
    prop_name = plain_name(prop_name, "prop_name (a property name)");
    // This worker takes the tree's own survey.
    py::object survey = self.attr("treebase").attr("survey");
    py::object cube = g["new_cube_from_vidx"](dict_vidx, survey, cube_name, prop_name, prop_method);
    emit_loaded(self, cube);
}

void extract_subcube_worker(const Globals& g, py::object self, py::object cube_name, py::object new_name,
                            py::object dict_vidx) {
    new_name = plain_name(new_name, "new_name (an object name)");
    py::object treebase = self.attr("treebase");
    // A cube_name missing from object_data fails at this lookup, before dict_vidx is snapped or
    // changed.
    py::object cube = treebase.attr("object_data")[cube_name];
    // The new cube keeps this very index: it first names the samples
    // picked (lines between the cube's are snapped to them).
    snap_subset(cube.attr("dict_vidx"), dict_vidx, "dict_vidx");
    // extract_subset's result is split into three parts, taken in the order propData, dict_vxyz,
    // dict_parm.
    auto parts = unpack(cube.attr("extract_subset")(dict_vidx), 3);
    py::object propData = parts[0], dict_vxyz = parts[1], dict_parm = parts[2];
    py::object survey = treebase.attr("survey");
    // The new cube gets the dict_vidx that was just snapped, so its index names the samples
    // extract_subset returned.
    py::object newCube = g["Cube"](new_name);
    newCube.attr("dict_parm") = dict_parm;
    newCube.attr("dict_vidx") = dict_vidx;
    newCube.attr("dict_vxyz") = dict_vxyz;
    newCube.attr("survey") = survey;
    // Each property is added under its key, with its array passed by keyword, in propData's
    // iteration order.
    for (auto item : propData.attr("items")()) {
        auto pair = unpack(item, 2);
        newCube.attr("add_property")(pair[0], py::arg("array") = pair[1]);
    }
    // These calls run only once the indexes, survey and every property are set on the new cube.
    newCube.attr("init_xyz_range")();
    newCube.attr("set_section_number")();
    newCube.attr("init_colormap")();
    newCube.attr("set_current_property")();
    emit_loaded(self, newCube);
}

// prop_names goes to load_cube_voxet as given, without being split or checked; only object_name is
// validated.
void import_voxet_worker(const Globals& g, py::object self, py::object fn, py::object prop_names,
                         py::object object_name) {
    object_name = optional_name(object_name);
    // The importers take the survey from treebase.main rather than from treebase as
    // new_from_vidx_worker does.
    py::object survey = self.attr("treebase").attr("main").attr("survey");
    emit_loaded(self, g["load_cube_voxet"](fn, prop_names, survey, object_name));
}

void import_javaseis_worker(const Globals& g, py::object self, py::object fn, py::object object_name) {
    object_name = optional_name(object_name);
    py::object survey = self.attr("treebase").attr("main").attr("survey");
    emit_loaded(self, g["load_cube_javaseis"](fn, survey, object_name));
}

// Each handler is bound to the module globals, so it reaches the loader functions and Cube by
// name.
void add_cube_sources(ClassBuilder& c) {
    const Globals g = c.globals();
    def_handler(c, "new_from_vidx_worker", bind_front(&new_from_vidx_worker, g), py::arg("dict_vidx"),
                py::arg("cube_name"), py::arg("prop_name"), py::arg("prop_method"),
                py::doc(" The worker does the job in non-GUI thread "));
    def_handler(c, "extract_subcube_worker", bind_front(&extract_subcube_worker, g), py::arg("cube_name"),
                py::arg("new_name"), py::arg("dict_vidx"),
                "extract_subcube_worker(cube_name, new_name, dict_vidx)\n\n"
                "Hands the data tree a new cube `new_name`: the part of cube `cube_name` that the volume index\n"
                "`dict_vidx` selects, with every property, on the tree's survey. `dict_vidx` is kept as the new\n"
                "cube's volume index, first rewritten in place to name the samples picked: per axis the cube's\n"
                "lines nearest to its first and last numbers, its increment a whole number of the cube's steps.\n"
                "TypeError for a name not a str; KeyError or ValueError for an index that does not lie within the\n"
                "cube, before anything is written.");
    def_handler(c, "import_voxet_worker", bind_front(&import_voxet_worker, g), py::arg("fn"), py::arg("prop_names"),
                py::arg("object_name"),
                "import_voxet_worker(fn, prop_names, object_name)\n\n"
                "Reads properties `prop_names` of the Voxet file `fn` into a cube on the main window's survey and\n"
                "hands it to the data tree; `object_name` None keeps the name written in the file.");
    def_handler(c, "import_javaseis_worker", bind_front(&import_javaseis_worker, g), py::arg("fn"),
                py::arg("object_name"),
                "import_javaseis_worker(fn, object_name)\n\n"
                "Reads the JavaSeis data set `fn` into a cube on the main window's survey and hands it to the\n"
                "data tree; `object_name` None keeps the name written in the data set.");
}

}  // namespace korvo::bartender
