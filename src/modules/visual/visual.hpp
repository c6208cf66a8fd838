// The markers of a point set, one registration function per concern.
#pragma once

#include "bind/pyclass.hpp"

namespace korvo::visual {

void add_markers(bind::ClassBuilder& c);  // construction, queryable_in_3d, host_dob, easy_update, select_markers
void add_picking(bind::ClassBuilder& c);  // query_in_3d

}  // namespace korvo::visual
