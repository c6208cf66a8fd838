// Section numbers as the cube and its section visuals take them: a real
// number within the cube's first and last number of the section's axis.
#pragma once

#include <pybind11/pybind11.h>

namespace korvo::bind {

namespace py = pybind11;

// `number` as a double: TypeError unless it is a real number (a numeric
// string is not), ValueError when NaN or infinite. `what` names it.
double section_number_value(py::handle number, const char* what);

// Refuses, before anything moves, a number that is no real number or lies
// outside [first, last] of the cube's axis of `section_type` ("iline",
// "xline", "depth"; other types are not checked).
void check_section_number(py::handle cube, py::handle section_type, py::handle number);

}  // namespace korvo::bind
