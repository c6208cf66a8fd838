// The section image visual, one registration function per concern.
#pragma once

#include "bind/pyclass.hpp"

namespace korvo::slabpicture {

void add_placement(bind::ClassBuilder& c);  // __init__, update_texture, prepare_data, move_section
void add_picking(bind::ClassBuilder& c);    // query_in_3d

}  // namespace korvo::slabpicture
