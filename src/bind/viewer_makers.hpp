// make_vs2d(parent="viewer") and make_vs3d(parent="viewer") of the point
// and label sets: each keeps the visual that the set's own maker makes
// (`maker(dim=2)` or `maker(dim=3)`, looked up on the set, so a subclass's
// override is reached) in vs2d[parent] or vs3d[parent].
#pragma once

#include "pyclass.hpp"

namespace korvo::bind {

// `what` names the visual in the docstrings: "marker", "text".
void def_viewer_makers(ClassBuilder& c, const char* maker, const char* what);

}  // namespace korvo::bind
