// Arbitrary-line sections along a line object, and the face change that
// checks or unchecks a property and a section type in the data tree.
#include "bartender.hpp"
#include "bind/pyops.hpp"
#include "traceback_entry.hpp"

namespace korvo::bartender {

using namespace korvo::bind;

namespace {

// Sets `item`'s column-0 check state to `to` when it is `from` now.
void switch_state(py::handle item, py::handle from, py::handle to) {
    // checkState is compared with Python ==. An item already in the target state, or in any third
    // state such as partially checked, is left untouched.
    if (compare(item.attr("checkState")(0), from, Py_EQ)) item.attr("setCheckState")(0, to);
}

}  // namespace

// Reads the cube, the line and the survey from the tree. It turns the line's vertices into line
// numbers on the survey, lays them on the cube's volume index with grid_line, and stores the
// result as a section.
void cut_aline_section_worker(const Globals& g, py::object self, py::object cube_name, py::object line_name,
                              py::object section_name) {
    py::object treebase = self.attr("treebase");
    py::object cube = treebase.attr("object_data")[cube_name];
    py::object line = treebase.attr("object_data")[line_name];
    py::object survey = treebase.attr("survey");
    py::object lnos = g["xy2ln"](line.attr("vertexes")["xyz"], py::arg("survey") = survey);
    py::object line_grid = g["grid_line"](lnos, cube.attr("dict_vidx"));
    py::dict section;
    section["type"] = "aline";
    section["name"] = py::str("aline_") + section_name;
    section["line_grid"] = line_grid;
    // The same dict goes to the cube and then to the data tree.
    cube.attr("add_aline_section")(section);
    treebase.attr("add_cube_section")(cube_name, section);
}

void perform_face_change(const Globals& g, py::object self, py::object show, py::object cube_name, py::object prop_name,
                         py::object secType, py::object secno, py::object clipmin, py::object clipmax,
                         py::object alpha) {
    py::object find_child = g["find_child"];
    py::object itemCube = self.attr("treebase").attr("object_items")[cube_name];
    py::object itemProperties = find_child(itemCube, "properties");
    py::object itemProperty = find_child(itemProperties, prop_name);
    py::object itemSections = find_child(itemCube, "sections");
    // With nchar=5 the section lookup compares only five characters, so any secType that shares
    // its first five characters with the item's name selects that item.
    py::object itemSection = find_child(itemSections, secType, py::arg("nchar") = 5);
    py::object Qt = g["Qt"];
    py::object checked = Qt.attr("Checked"), unchecked = Qt.attr("Unchecked");
    // show is turned into a bool once, so both items move in the same direction.
    const bool on = truth(show);
    // Only items in the opposite state are switched, so repeating the same call changes nothing.
    for (py::handle item : {itemProperty, itemSection}) {
        if (on) {
            switch_state(item, unchecked, checked);
        } else {
            switch_state(item, checked, unchecked);
        }
    }
}

void add_section_tools(ClassBuilder& c) {
    const Globals g = c.globals();
    // def_handler wraps each worker so that an exception leaving it carries a traceback entry
    // named after it. PyQt then reports the error once instead of calling the worker again with
    // fewer arguments.
    def_handler(c, "cut_aline_section_worker", bind_front(&cut_aline_section_worker, g), py::arg("cube_name"),
                py::arg("line_name"), py::arg("section_name"),
                "cut_aline_section_worker(cube_name, line_name, section_name)\n\n"
                "Adds to cube `cube_name` a section along the line object `line_name`, named ``\"aline_\"`` +\n"
                "`section_name`, and shows it under the cube in the data tree.");
    def_handler(c, "perform_face_change", bind_front(&perform_face_change, g), py::arg("show"), py::arg("cube_name"),
                py::arg("prop_name"), py::arg("secType"), py::arg("secno"), py::arg("clipmin"), py::arg("clipmax"),
                py::arg("alpha"),
                "perform_face_change(show, cube_name, prop_name, secType, secno, clipmin, clipmax, alpha)\n\n"
                "Checks (`show` true) or unchecks the data tree items of property `prop_name` and of section\n"
                "type `secType` (its first five characters) of cube `cube_name`. secno, clipmin, clipmax and\n"
                "alpha are accepted and not used.");
}

}  // namespace korvo::bartender
