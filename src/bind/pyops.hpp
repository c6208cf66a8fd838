// Small pieces of Python semantics used by the module code: tuple unpacking
// with the interpreter's messages, power, comparisons, numbers.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace korvo::bind {

namespace py = pybind11;

// `a, b, ... = value` with exactly n items; ValueError as the interpreter words it.
std::vector<py::object> unpack(py::handle value, size_t n);

inline py::object pow(py::handle a, py::handle b) {
    PyObject* r = PyNumber_Power(a.ptr(), b.ptr(), Py_None);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

inline bool compare(py::handle a, py::handle b, int op) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

inline py::float_ num(double v) { return py::float_(v); }
inline py::int_ num(long v) { return py::int_(v); }
inline py::int_ num(int v) { return py::int_(v); }

// `list(value)` of Python: always a new list, never the object itself.
inline py::list new_list(py::handle v) {
    PyObject* r = PySequence_List(v.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(r);
}

// `int(value)` of Python: truncation toward zero, any numeric type.
inline py::object to_int(py::handle v) {
    PyObject* r = PyNumber_Long(v.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

}  // namespace korvo::bind
