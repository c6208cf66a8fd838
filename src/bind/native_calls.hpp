// One call of a C++ function that pybind11 has built (a py::cpp_function of
// one overload): the arguments are bound as pybind11's dispatcher binds them
// (positionals, keywords by name, defaults, *args, **kwargs), the function's
// own conversions run, and a call that does not bind is a TypeError in the
// dispatcher's words. Unlike pybind11 2.10's dispatcher, which copies a
// call's keywords with PyDict_Copy and uses the copy unchecked, every
// allocation here is checked: running out of memory is a MemoryError.
//
// The function record, its argument binding and its exception translators
// are pybind11 internals; CMakeLists.txt and module.hpp accept only the
// pybind11 versions this was checked with.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace korvo::bind {

// A function as the binding sees it: pybind11's record, and whether it is a
// method (its first parameter is `self`, given by position).
struct NativeFunction {
    const pybind11::detail::function_record* record;
    bool method;
};

// `fn`, made by py::cpp_function with no overload; std::runtime_error when
// pybind11 keeps its functions otherwise.
NativeFunction native_function(pybind11::handle fn, bool method);

// `f(*args[:nargs], **dict(zip(kwnames, args[nargs:])))` as vectorcall hands
// it over, inside a CallScope (exit_barrier.hpp); `name` names the function
// in the TypeError of a call that does not bind. A new reference, or null
// with the Python error set. Never throws, except the unwinding of a thread
// that the interpreter's exit ends.
PyObject* call_native(const NativeFunction& f, const char* name, PyObject* const* args, size_t nargs,
                      PyObject* kwnames);

// Its parameters as __text_signature__ writes them, e.g. "(self, /, file=None)":
// `self` and parameters without a name are positional-only, as the binding
// takes them.
std::string text_signature(const NativeFunction& f);

}  // namespace korvo::bind
