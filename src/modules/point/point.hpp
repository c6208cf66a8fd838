// The point-set data object, one registration function per concern.
#pragma once

#include "bind/pyclass.hpp"

namespace korvo::point {

namespace py = pybind11;

void add_frame(bind::ClassBuilder& c);        // constructor, vertex record, axes, survey, range, atom style
void add_properties(bind::ClassBuilder& c);   // property operations and the vertex report
void add_markers(bind::ClassBuilder& c);      // marker style and marker visuals per viewer
void add_moves(bind::ClassBuilder& c);        // translation, depth flips, line numbers
// polygon crop and property-range clip; `ray_tracing` is the module's own
// even-odd function, evaluated natively in bulk while it stays the one bound
void add_crop(bind::ClassBuilder& c, py::object ray_tracing);
void add_export(bind::ClassBuilder& c);       // property text table
void add_persistence(bind::ClassBuilder& c);  // store operations, property removal and renaming
void add_copy(bind::ClassBuilder& c);         // __copy__, __deepcopy__, copy_object

// The module-level even-odd test of one point: ray_tracing_method(x, y, poly).
py::object make_ray_tracing_method(const bind::Globals& g);

// vstack((amin(xyz, axis=0), amax(xyz, axis=0))) of a plain n x 3 numeric
// array, taken natively in one pass; None for anything numpy must reduce.
py::object native_xyz_range(py::handle xyz);

// ValueError unless `array` holds one value per vertex (checked only once
// the point set has vertexes); `param` names the argument `array` was
// handed in as, none for an array of the point set's own.
void check_property_length(const bind::Globals& g, py::handle self, py::handle prop_name, py::handle array,
                           const char* param = nullptr);
// ValueError unless `array` holds `n` values.
void check_property_length(const bind::Globals& g, py::handle prop_name, py::handle array, py::ssize_t n,
                           const char* param = nullptr);

}  // namespace korvo::point
