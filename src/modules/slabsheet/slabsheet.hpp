// The section plane visual.
#pragma once

#include "bind/pyclass.hpp"

namespace korvo::slabsheet {

// __init__, update_texture, prepare_texture, move_section
void add_members(bind::ClassBuilder& c);

}  // namespace korvo::slabsheet
