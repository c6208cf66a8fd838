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

// Stores `array` as the grid of `self` exactly as given and stamps the
// record: LMT now, LST now minus LMT_LST_DELTA when `save` is true (must be
// written), now plus it otherwise (up to date).
void put_grid(const bind::Globals& g, py::handle self, py::handle array, py::handle save);

// transform.<op>(arg) on every 3D visual of `self`, going over vs3d.items().
void transform_visuals(py::handle self, const char* op, py::handle arg);

}  // namespace korvo::surface
