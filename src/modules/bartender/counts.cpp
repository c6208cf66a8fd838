/*
 * Turns Python numbers into counts and indexes, raising Python errors labelled with the caller's
 * name for the value.
 */
#include "counts.hpp"

#include <cmath>
#include <string>

#include "bind/errors.hpp"
#include "bind/pyops.hpp"

namespace korvo::bartender {

using korvo::bind::raise;
using korvo::bind::repr_text;

// Uses the operator.index protocol, so ints and bools pass while floats and strings raise
// TypeError naming their type. Ints beyond Py_ssize_t raise OverflowError from PyLong_AsSsize_t.
py::ssize_t index_value(py::handle value, const char* what) {
    PyObject* index = PyNumber_Index(value.ptr());
    if (!index) {
        PyErr_Clear();
        raise(PyExc_TypeError, std::string(what) + " must be an integer, not " +
                                   std::string(Py_TYPE(value.ptr())->tp_name));
    }
    const Py_ssize_t n = PyLong_AsSsize_t(index);
    Py_DECREF(index);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    return n;
}

py::ssize_t whole_count(py::handle value, const char* what) {
    py::ssize_t n;
    if (PyFloat_Check(value.ptr())) {
        const double d = PyFloat_AS_DOUBLE(value.ptr());
        // 9e15 is below 2^53, so any float accepted is exactly an integer and the cast is exact.
        // For example, 3.0 gives 3, while 3.5 and inf raise ValueError.
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) {
            raise(PyExc_ValueError, std::string(what) + " must be a whole number, got " +
                                        repr_text(value));
        }
        n = static_cast<py::ssize_t>(d);
    } else {
        n = index_value(value, what);
    }
    // This check runs after both paths, so -2 and -2.0 both raise ValueError.
    if (n < 0) raise(PyExc_ValueError, std::string(what) + " must not be negative, got " + std::to_string(n));
    return n;
}

}  // namespace korvo::bartender
