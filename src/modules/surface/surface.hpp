// The gridded-surface data object, one registration function per concern,
// and the few helpers the concerns share.
#pragma once

#include "bind/pyclass.hpp"

namespace korvo::surface {

namespace py = pybind11;

void add_grid(bind::ClassBuilder& c);         // __init__, set_gridz, flip_gridz
void add_visual(bind::ClassBuilder& c);       // make_vs3d
void add_placement(bind::ClassBuilder& c);    // init_corners, init_origin, make_xyz_range, translate_xyz
void add_index(bind::ClassBuilder& c);        // set_dict_sidx
void add_persistence(bind::ClassBuilder& c);  // open_sqlite, save and load
void add_copy(bind::ClassBuilder& c);         // copy_object

// transform.<op>(arg) on every 3D visual of `self`, over a snapshot of vs3d.
void transform_visuals(py::handle self, const char* op, py::handle arg);

}  // namespace korvo::surface
