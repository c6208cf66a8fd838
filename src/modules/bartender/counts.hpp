// Sample counts and indexes handed to the surface tools as Python numbers.
#pragma once

#include <pybind11/pybind11.h>

namespace korvo::bartender {

namespace py = pybind11;

// A count as Python's range() and numpy's shapes take it: an integer (or a
// float holding a whole number); TypeError otherwise, ValueError when negative.
py::ssize_t whole_count(py::handle value, const char* what);

// An index as numpy takes it (operator.index); TypeError otherwise.
py::ssize_t index_value(py::handle value, const char* what);

}  // namespace korvo::bartender
