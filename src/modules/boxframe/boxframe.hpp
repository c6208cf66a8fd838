// The cube's wire-frame cage.
#pragma once

#include "bind/pyclass.hpp"

namespace korvo::boxframe {

// __init__, transform_to_cube, query_in_3d
void add_members(bind::ClassBuilder& c);

}  // namespace korvo::boxframe
