// The survey data object, one registration function per concern.
#pragma once

#include "bind/pyclass.hpp"

namespace korvo::survey {

void add_frame(bind::ClassBuilder& c);        // constructor, name, set_geometry, initialize
void add_plot(bind::ClassBuilder& c);         // make_plot: box outline and labels
void add_persistence(bind::ClassBuilder& c);  // store operations
void add_copy(bind::ClassBuilder& c);         // copy_object

}  // namespace korvo::survey
