// Parts of a data object copied into a new one, as copy_object makes them.
#pragma once

#include "globals.hpp"

namespace korvo::bind {

// For each property of `source`, in order: target.add_property(name,
// array=<numpy copy of its array>, clip=..., gradient=...) with the record's
// own "colorClip" and "colorGradient" (shared, not copied) and no `save`
// keyword; then target.set_current_property(prop_name=<source's current>).
void copy_properties(const Globals& g, py::handle source, py::handle target);

// A numpy copy of `value`, or None as it is.
py::object copy_unless_none(const Globals& g, py::handle value);

// target.<setter>(<numpy copy of value>), unless value is None: what the
// source lacks, the copy lacks too.
void set_copy_unless_none(const Globals& g, py::handle target, const char* setter, py::handle value);

}  // namespace korvo::bind
