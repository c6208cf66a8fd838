// numpy buffers handed to the kernels: dtype and shape checked in one place,
// made C-contiguous only when they are not already. A conversion or copy that
// fails raises the interpreter's own error (MemoryError for a copy that does
// not fit), never a null array: pybind11's `ensure` clears that error and
// returns null, so it is not used.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "errors.hpp"
#include "pyops.hpp"

namespace korvo::bind {

namespace py = pybind11;

// `obj` as an array of T under the numpy flags `ExtraFlags` (C order, forcecast, ...),
// converted or copied only when needed; the interpreter's error when that fails.
template <class T, int ExtraFlags = py::array::c_style>
py::array_t<T, ExtraFlags> converted(py::handle obj) {
    return py::array_t<T, ExtraFlags>(py::reinterpret_borrow<py::object>(obj));
}

// `obj` as a numpy array of any dtype (numpy.asarray); the interpreter's error when that fails.
inline py::array any_array(py::handle obj) { return py::array(py::reinterpret_borrow<py::object>(obj)); }

// Whether `a` holds elements of exactly type T (its dtype is T's).
template <class T>
bool holds_type(const py::array& a) {
    return a.dtype().equal(py::dtype::of<T>());
}

// A C-contiguous view (or, only if needed, copy) of `obj` with element type T.
// TypeError when obj is not an array of exactly that dtype (no silent casts),
// ValueError when ndim differs from `ndim` (unless ndim < 0).
template <class T>
py::array_t<T, py::array::c_style> c_array(py::handle obj, const char* what, int ndim = -1) {
    if (!py::isinstance<py::array>(obj)) {
        raise_fmt(PyExc_TypeError, "{} must be a numpy array", what);
    }
    auto arr = py::reinterpret_borrow<py::array>(obj);
    if (!holds_type<T>(arr)) {
        raise_fmt(PyExc_TypeError, "{} must have dtype {!s}, not {!s}", what, py::dtype::of<T>(), arr.dtype());
    }
    if (ndim >= 0 && arr.ndim() != ndim) {
        raise_fmt(PyExc_ValueError, "{} must be {}-dimensional, got {} dimensions", what, ndim, arr.ndim());
    }
    return converted<T>(arr);
}

// numpy's NPY_ARRAY_ALIGNED, for array_t's flags: the array's items lie at
// addresses their type may be read from (pybind11 names only C and Fortran
// order and forced casts).
constexpr int kAligned = 0x0100;

// Flags the glue owns: one bool per item, C-contiguous.
using Flags = py::array_t<bool, py::array::c_style>;

// Whether `value` is a numpy.ndarray itself, no subclass (a matrix, a
// masked array, a memmap): its views write through and its buffer is what
// it holds.
inline bool plain_ndarray(py::handle value) {
    // Looked up once and kept; no guarded static, whose guard a thread would
    // hold while the import lets another run.
    static PyObject* ndarray = nullptr;
    if (!ndarray) ndarray = py::object(py::module_::import("numpy").attr("ndarray")).release().ptr();
    return reinterpret_cast<PyObject*>(Py_TYPE(value.ptr())) == ndarray;
}

// Whether a numpy dtype kind ("b", "i", "u", "f", ...) is one of `kinds`.
inline bool kind_in(const std::string& kind, const char* kinds) {
    return kind.size() == 1 && std::string(kinds).find(kind) != std::string::npos;
}

// Whether the dtype kind of `a` is one of `kinds` ("biuf": numbers).
inline bool holds_kind(const py::array& a, const char* kinds) {
    return kind_in(std::string(1, a.dtype().kind()), kinds);
}

// A copy of `selection` as n flags of our own, read straight from its buffer
// (no Python runs meanwhile), so that a caller writing into its array later
// changes nothing here. ValueError unless it is a 1-D bool array of n items
// (`param` names the argument, `item` one of what it selects).
inline Flags flags_copy(py::handle selection, py::ssize_t n, const char* param, const char* item) {
    auto refuse = [&] {
        raise_fmt(PyExc_ValueError, "{} (one bool per {}) must be a 1-D bool array of {}, not {!r}", param, item, n,
                  selection);
    };
    if (!py::isinstance<py::array>(selection)) refuse();
    auto source = py::reinterpret_borrow<py::array>(selection);
    Flags flags(n);
    if (!holds_type<bool>(source) || source.ndim() != 1 || source.shape(0) != n) refuse();
    const auto* from = static_cast<const char*>(source.data());
    bool* to = flags.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) to[i] = *reinterpret_cast<const bool*>(from + i * source.strides(0));
    return flags;
}

}  // namespace korvo::bind
