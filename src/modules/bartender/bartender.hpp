// The cube menu controller, one registration function per concern, each
// adding its members to `Bartender` in the class's order, and the one helper
// the concerns share.
#pragma once

#include "bind/pyclass.hpp"

namespace korvo::bartender {

namespace py = pybind11;

void add_frame(bind::ClassBuilder& c);          // constructor
void add_actions(bind::ClassBuilder& c);        // menu actions: dialog, connection, show
void add_dispatch(bind::ClassBuilder& c);       // managers starting worker threads
void add_cube_sources(bind::ClassBuilder& c);   // new cubes, subcubes, imports
void add_cube_exports(bind::ClassBuilder& c);   // Ostrel, Voxet, SEG-Y, JavaSeis
void add_surface_tools(bind::ClassBuilder& c);  // properties and masks from surfaces
void add_section_tools(bind::ClassBuilder& c);  // arbitrary-line cut, face change
void add_edits(bind::ClassBuilder& c);          // translation, depth flip, property copy

// The module-level per-inline functions `cube_prop_line` and `mask_line`.
void add_line_functions(const bind::Globals& g);

// The names of a comma-separated text as the dialogs emit it, each
// stripped; empty ones stay.
inline py::list split_names(py::handle text) {
    py::list names;
    for (auto piece : text.attr("split")(",")) names.append(piece.attr("strip")());
    return names;
}

}  // namespace korvo::bartender
