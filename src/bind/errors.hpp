// Python exceptions with exact types and texts.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace korvo::bind {

// Raises `type(message)` in Python.
[[noreturn]] inline void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw pybind11::error_already_set();
}

// Raises `type` with no message (e.g. a bare NotImplementedError).
[[noreturn]] inline void raise(PyObject* type) {
    PyErr_SetNone(type);
    throw pybind11::error_already_set();
}

}  // namespace korvo::bind
