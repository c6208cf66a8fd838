// Small pieces of Python semantics used by the module code: tuple unpacking
// with the interpreter's messages, power, comparisons, truth, numbers and
// the slices of vertex arrays.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "text.hpp"

namespace korvo::bind {

namespace py = pybind11;

// `a, b, ... = value` with exactly n items; ValueError as the interpreter words it.
std::vector<py::object> unpack(py::handle value, size_t n);

inline py::object pow(py::handle a, py::handle b) {
    PyObject* r = PyNumber_Power(a.ptr(), b.ptr(), Py_None);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// A property or object name as records and the project store keep it: a
// str as it is, a str subclass (numpy.str_) as the plain str it equals;
// TypeError "<what> must be a str, not <type>" for anything else. The
// companions check names alike (korvo_plugins/object_names.py, which says
// how the project store's check differs).
py::str plain_name(py::handle value, const char* what);

// `getattr(obj, name, fallback)` and `hasattr(obj, name)` of Python: only
// an AttributeError means absent; any other failure of the lookup (a
// MemoryError, a property's own error) is raised, never taken for absence.
py::object attr_or(py::handle obj, const char* name, py::handle fallback);

// After an attribute lookup or deletion failed: clears a pending
// AttributeError (the attribute is absent); raises any other error.
void clear_attribute_error();
inline bool has_attr(py::handle obj, const char* name) { return attr_or(obj, name, py::handle()).ptr() != nullptr; }

// `dict[key]` as a borrowed reference, or null when `dict` (a dict) does
// not hold `key`; a failed lookup (a key's __eq__ raising) raises. Take a
// reference of your own before any call into Python.
PyObject* dict_item(py::handle dict, py::handle key);

// `a <op> b` tested as a container tests membership: identical objects are
// equal without a call of __eq__.
inline bool compare(py::handle a, py::handle b, int op) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// Python's `a <op> b` as an object (elementwise for arrays).
inline py::object rich_compare(py::handle a, py::handle b, int op) {
    PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), op);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// Python's truth test, `if value:`.
inline bool truth(py::handle value) {
    const int r = PyObject_IsTrue(value.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// `if a <op> b:` of Python: the comparison tested for truth, with no
// identity shortcut (unlike compare), so a NaN object is unequal to itself.
inline bool truth(py::handle a, py::handle b, int op) { return truth(rich_compare(a, b, op)); }

inline py::float_ num(double v) { return py::float_(v); }
inline py::int_ num(long v) { return py::int_(v); }
inline py::int_ num(int v) { return py::int_(v); }

// `float(value)` of Python as a double: any real number, numpy's included.
inline double to_double(py::handle v) {
    return py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>();
}

// `float(record[key])`: a number read from a record (missing key: KeyError).
inline double record_number(py::handle record, const char* key) { return to_double(record[py::str(key)]); }

// A Python int as a C long long; beyond 64 bits the interpreter's
// OverflowError, never pybind11's cast error.
inline long long int64_of(py::handle v) {
    const long long r = PyLong_AsLongLong(v.ptr());
    if (r == -1 && PyErr_Occurred()) throw py::error_already_set();
    return r;
}

// A real number as numbers.Real takes it (numpy's scalars included), not a
// bool and not a string that merely looks like one.
bool is_real(py::handle v);

// `list(value)` of Python: always a new list, never the object itself.
inline py::list new_list(py::handle v) {
    PyObject* r = PySequence_List(v.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(r);
}

// Snapshots of a mapping's values and of its (key, value) items: new lists
// that hold every object, so a walk over them survives calls into Python
// that edit the mapping or drop what it held (other threads do, meanwhile).
// A dict's are made straight from it, with no iterator: the interpreter's
// iterator of a dict's items crashes when there is no memory for its first
// pair.
inline py::list values_of(py::handle mapping) {
    PyObject* r = PyMapping_Values(mapping.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(r);
}
inline py::list items_of(py::handle mapping) {
    PyObject* r = PyMapping_Items(mapping.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(r);
}

// `int(value)` of Python: truncation toward zero, any numeric type.
inline py::object to_int(py::handle v) {
    PyObject* r = PyNumber_Long(v.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// The slice `:` of Python.
inline py::object whole() { return py::slice(py::none(), py::none(), py::none()); }

// Columns X and Y of an n x 3 vertex array, as a view: xyz[:, 0:2].
inline py::object xy_columns(py::handle xyz) { return xyz[py::make_tuple(whole(), py::slice(0, 2, 1))]; }

// Column i of a vertex array, as a view: xyz[:, i].
inline py::object column(py::handle xyz, int i) { return xyz[py::make_tuple(whole(), i)]; }

}  // namespace korvo::bind
