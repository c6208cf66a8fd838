/*
 * Implements the helpers declared in pyops.hpp that are too long to be inline. Each one turns a
 * failure reported by the C API into a pending Python error. It then either clears that error
 * where it only means absence, rewords it, or rethrows it as py::error_already_set. attr_or relies
 * on clear_attribute_error being called while the failed lookup's error is still pending.
 */
#include "pyops.hpp"

#include <string>

#include "errors.hpp"

namespace korvo::bind {

bool is_real(py::handle v) {
    // Python's bool is a subclass of int, so it has to be refused before PyLong_Check, which would
    // accept True and False.
    if (PyBool_Check(v.ptr())) return false;
    if (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr())) return true;
    // numbers.Real is imported on the first call only; the heap object is never deleted, so no
    // reference is dropped during static destruction.
    static const auto* real = new py::object(py::module_::import("numbers").attr("Real"));
    return py::isinstance(v, *real);
}

py::object attr_or(py::handle obj, const char* name, py::handle fallback) {
    PyObject* value = PyObject_GetAttrString(obj.ptr(), name);
    if (value) return py::reinterpret_steal<py::object>(value);
    // Any error other than AttributeError is rethrown, so a failing property never reads as
    // absent.
    clear_attribute_error();
    // `fallback` may be a null handle, as has_attr passes; borrowing keeps it null, and that is
    // how has_attr detects absence.
    return py::reinterpret_borrow<py::object>(fallback);
}

PyObject* dict_item(py::handle dict, py::handle key) {
    // A null result means either a missing key or an error; only PyErr_Occurred tells the two
    // apart.
    PyObject* item = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (!item && PyErr_Occurred()) throw py::error_already_set();
    return item;
}

void clear_attribute_error() {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
}

py::str plain_name(py::handle value, const char* what) {
    if (!PyUnicode_Check(value.ptr())) {
        raise_fmt(PyExc_TypeError, "{} must be a str, not {}", what, Py_TYPE(value.ptr())->tp_name);
    }
    // For an exact str this gives back the same object with a new reference.
    PyObject* text = PyUnicode_FromObject(value.ptr());  // a subclass's value, copied as a str
    if (!text) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

std::vector<py::object> unpack(py::handle value, size_t n) {
    std::vector<py::object> items;
    PyObject* raw = PyObject_GetIter(value.ptr());
    if (!raw) {
        // Only the "not iterable" TypeError is reworded; any other error raised by __iter__ goes
        // on unchanged.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        raise_fmt(PyExc_TypeError, "cannot unpack non-iterable {} object", Py_TYPE(value.ptr())->tp_name);
    }
    auto it = py::reinterpret_steal<py::iterator>(raw);
    for (; it != py::iterator::sentinel(); ++it) {
        // The count is checked before each store, so with n = 2 the third item raises at once and
        // an endless iterator still ends.
        if (items.size() == n) {
            raise_fmt(PyExc_ValueError, "too many values to unpack (expected {})", n);
        }
        items.push_back(py::reinterpret_borrow<py::object>(*it));
    }
    // For n = 3 and two items: "expected 3, got 2".
    if (items.size() < n) {
        raise_fmt(PyExc_ValueError, "not enough values to unpack (expected {}, got {})", n, items.size());
    }
    return items;
}

}  // namespace korvo::bind
