// Python exceptions with exact types and texts, and the one way their texts
// (and the log lines) are filled in: Python's str.format.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>

#include "text.hpp"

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

namespace detail {

inline PyObject* checked(PyObject* made) {
    if (!made) throw pybind11::error_already_set();
    return made;
}

// A new reference to `value` as a Python object for str.format: objects as
// they are, text as a str, numbers as Python's int, float and bool.
inline PyObject* format_arg(pybind11::handle value) { return Py_NewRef(value.ptr()); }
template <class Policy>
PyObject* format_arg(const pybind11::detail::accessor<Policy>& item) { return format_arg(pybind11::object(item)); }
inline PyObject* format_arg(const char* text) { return str_of(text).release().ptr(); }
inline PyObject* format_arg(const std::string& text) { return str_of(text).release().ptr(); }
inline PyObject* format_arg(bool value) { return Py_NewRef(value ? Py_True : Py_False); }
template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
PyObject* format_arg(T value) {
    if constexpr (std::is_floating_point_v<T>) return checked(PyFloat_FromDouble(static_cast<double>(value)));
    else if constexpr (std::is_signed_v<T>) return checked(PyLong_FromLongLong(static_cast<long long>(value)));
    else return checked(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value)));
}

}  // namespace detail

// `format.format(*args)` of Python: "{}" takes format(arg) (str() for most
// objects; a double prints as Python prints a float), "{!r}" its repr and
// "{0.shape}" an attribute. Every conversion is checked: a failure raises the
// interpreter's own error (MemoryError, or what a __repr__ raised).
template <class... Args>
pybind11::str formatted(const char* format, const Args&... args) {
    auto text = pybind11::reinterpret_steal<pybind11::object>(detail::checked(PyUnicode_FromString(format)));
    auto method = pybind11::reinterpret_steal<pybind11::object>(
        detail::checked(PyObject_GetAttrString(text.ptr(), "format")));
    auto items = pybind11::reinterpret_steal<pybind11::object>(
        detail::checked(PyTuple_New(static_cast<Py_ssize_t>(sizeof...(Args)))));
    Py_ssize_t i = 0;
    (PyTuple_SET_ITEM(items.ptr(), i++, detail::format_arg(args)), ...);
    (void)i;
    return pybind11::reinterpret_steal<pybind11::str>(detail::checked(PyObject_Call(method.ptr(), items.ptr(), nullptr)));
}

// Raises `type(formatted(format, args...))`; the text as UTF-8 (a lone
// surrogate written as a backslash escape), as every message of the modules.
template <class... Args>
[[noreturn]] void raise_fmt(PyObject* type, const char* format, const Args&... args) {
    const std::string message = text_of(formatted(format, args...));
    raise(type, message);
}

}  // namespace korvo::bind
