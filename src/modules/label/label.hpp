// The label set: a point set whose every vertex carries a text, drawn as text
// visuals. One registration function per concern.
#pragma once

#include "bind/pyclass.hpp"

namespace korvo::label {

namespace py = pybind11;

// Constructor, texts and text style: __init__, set_text_style, set_font,
// set_labels, prepare_text_style.
void add_texts(bind::ClassBuilder& c);
// Text visuals: update_style_vs, translate_plot, make_text_visual, make_vs2d,
// make_vs3d, and update_vs2d / update_vs3d, which the point set's depth flip,
// crop, clip and recolouring reach.
void add_text_visuals(bind::ClassBuilder& c);
// Crop and clip that cut the texts with the vertexes.
void add_cuts(bind::ClassBuilder& c);
// open_sqlite, save_to_sqlite, load_from_sqlite and the two label loaders.
void add_persistence(bind::ClassBuilder& c);
// copy_object.
void add_copy(bind::ClassBuilder& c);

// The transform class a text visual's `_text_scale` is made of, bound in the
// module as `TextScale`.
py::object make_text_scale_class(const bind::Globals& g);

}  // namespace korvo::label
