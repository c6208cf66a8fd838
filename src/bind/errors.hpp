// Python exceptions with exact types and texts, and the one way their texts
// (and the log lines) are filled in: Python's str.format. Also how an error
// of the interpreter crosses C++ code: thrown as pybind11's
// error_already_set, held aside while an undo calls into Python, and set
// for the caller where a call of the modules ends.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "gil.hpp"
#include "text.hpp"

namespace korvo::bind {

// Throws the pending Python error as pybind11's error_already_set, made into
// its exception object first. pybind11 makes that object itself and, on
// Python 3.11, takes a failure to make it (no memory for it) for an
// internal error: a RuntimeError in place of the MemoryError. Made here, a
// failure leaves the interpreter's MemoryError as the error thrown.
[[noreturn]] void throw_error();

// Sets `type(message)` as the pending Python error, the text as UTF-8 (bytes
// UTF-8 cannot decode written as backslash escapes). With no memory for the
// text the pending error is the MemoryError, not a `type` without its text
// as PyErr_SetString leaves it. Throws nothing.
void set_error(PyObject* type, const char* message);
inline void set_error(PyObject* type, const std::string& message) { set_error(type, message.c_str()); }

// Raises `type(message)` in Python (a MemoryError when there is no memory for it).
[[noreturn]] inline void raise(PyObject* type, const std::string& message) {
    set_error(type, message);
    throw_error();
}

// Raises `type` with no message (e.g. a bare NotImplementedError).
[[noreturn]] inline void raise(PyObject* type) {
    PyErr_SetNone(type);
    throw_error();
}

// The Python error pending when it is made (if any), taken from the
// interpreter and owned, so that code may call into Python with no error
// pending (an undo after a failure: pybind11 throws exceptions of its own,
// "Could not allocate tuple object!" or a cast error, while the
// interpreter's MemoryError is pending). Allocates nothing: holding it
// cannot fail for want of memory. `restore()` sets it pending again; one not
// restored is dropped.
class HeldError {
public:
    HeldError() noexcept { PyErr_Fetch(&type_, &value_, &trace_); }
    ~HeldError() {
        if (!holds_gil()) return;  // unwound by the interpreter's exit: no Python now, let go untouched
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(trace_);
    }
    HeldError(const HeldError&) = delete;
    HeldError& operator=(const HeldError&) = delete;

    // Sets the held error pending again (none if none was pending); holds nothing after.
    void restore() noexcept {
        PyErr_Restore(type_, value_, trace_);
        type_ = value_ = trace_ = nullptr;
    }

private:
    PyObject *type_ = nullptr, *value_ = nullptr, *trace_ = nullptr;
};

// Inside a catch handler, where a call of the modules returns to Python:
// sets the Python error for the exception being handled, translated as
// pybind11 translates C++ exceptions, except that a Python error already
// pending is the one reported (it is why pybind11 threw), and that a failed
// allocation (std::bad_alloc) is always a MemoryError, whatever error was
// pending or about to be raised. Not for abi::__forced_unwind, which must
// go on.
void set_error_of_current_exception();

// (type, value, traceback) of `e`, for the Python calls that take them (a
// context manager's __exit__, traceback.format_exception): None where it has
// no traceback (an error raised before any Python code ran).
inline pybind11::tuple exc_info(const pybind11::error_already_set& e) {
    const pybind11::object trace = e.trace() ? pybind11::object(e.trace()) : pybind11::object(pybind11::none());
    return pybind11::make_tuple(e.type(), e.value(), trace);
}

namespace detail {

inline PyObject* checked(PyObject* made) {
    if (!made) throw_error();
    return made;
}

// A new reference to `value` as a Python object for str.format: objects as
// they are, text as a str, numbers as Python's int, float and bool.
inline PyObject* format_arg(pybind11::handle value) { return Py_NewRef(value.ptr()); }
// An attribute or item looked up now (`obj.attr(name)`, `record[key]`).
template <class Lookup, std::enable_if_t<std::is_convertible_v<const Lookup&, pybind11::object> &&
                                             !std::is_base_of_v<pybind11::handle, Lookup>,
                                         int> = 0>
PyObject* format_arg(const Lookup& item) {
    return pybind11::object(item).release().ptr();
}
inline PyObject* format_arg(const char* text) { return str_of(text).release().ptr(); }
inline PyObject* format_arg(const std::string& text) { return str_of(text).release().ptr(); }
inline PyObject* format_arg(bool value) { return Py_NewRef(value ? Py_True : Py_False); }
template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
PyObject* format_arg(T value) {
    if constexpr (std::is_floating_point_v<T>)
        return checked(PyFloat_FromDouble(static_cast<double>(value)));
    else if constexpr (std::is_signed_v<T>)
        return checked(PyLong_FromLongLong(static_cast<long long>(value)));
    else
        return checked(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value)));
}

// `format` (a str.format template over `count` positional arguments) with
// each field "{!r}" or "{N!r}" made a plain field of an argument appended
// after them, whose index goes to `reprs`; every field numbered. A template
// with a field inside a field is returned as it is.
std::string with_repr_fields(const char* format, std::size_t count, std::vector<std::size_t>& reprs);

}  // namespace detail

// The most characters of a repr that a message shows.
constexpr Py_ssize_t kShownRepr = 80;

// repr(value) as messages show it: cut to kShownRepr characters, "..."
// marking the cut. A failure raises the interpreter's own error.
pybind11::str short_repr(pybind11::handle value);

// `format.format(*args)` of Python: "{}" takes format(arg) (str() for most
// objects; a double prints as Python prints a float), "{!r}" its repr, cut
// as short_repr cuts it, and "{0.shape}" an attribute. Every conversion is
// checked: a failure raises the interpreter's own error (MemoryError, or
// what a __repr__ raised).
template <class... Args>
pybind11::str formatted(const char* format, const Args&... args) {
    constexpr std::size_t count = sizeof...(Args);
    std::vector<std::size_t> reprs;
    const std::string fields = detail::with_repr_fields(format, count, reprs);
    auto text = pybind11::reinterpret_steal<pybind11::object>(detail::checked(PyUnicode_FromString(fields.c_str())));
    auto method =
        pybind11::reinterpret_steal<pybind11::object>(detail::checked(PyObject_GetAttrString(text.ptr(), "format")));
    auto items = pybind11::reinterpret_steal<pybind11::object>(
        detail::checked(PyTuple_New(static_cast<Py_ssize_t>(count + reprs.size()))));
    Py_ssize_t i = 0;
    (PyTuple_SET_ITEM(items.ptr(), i++, detail::format_arg(args)), ...);
    for (std::size_t r : reprs) {
        if (r >= count) break;  // no such argument: str.format refuses the template
        PyTuple_SET_ITEM(items.ptr(), i++, short_repr(PyTuple_GET_ITEM(items.ptr(), r)).release().ptr());
    }
    if (i < static_cast<Py_ssize_t>(count + reprs.size())) {
        items = pybind11::reinterpret_steal<pybind11::object>(detail::checked(PyTuple_GetSlice(items.ptr(), 0, i)));
    }
    return pybind11::reinterpret_steal<pybind11::str>(
        detail::checked(PyObject_Call(method.ptr(), items.ptr(), nullptr)));
}

// Raises `type(formatted(format, args...))`; the text as UTF-8 (a lone
// surrogate written as a backslash escape), as every message of the modules.
template <class... Args>
[[noreturn]] void raise_fmt(PyObject* type, const char* format, const Args&... args) {
    const std::string message = text_of(formatted(format, args...));
    raise(type, message);
}

}  // namespace korvo::bind
