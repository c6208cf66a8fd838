// One call of a function of the modules (native_function.hpp) from Python,
// as vectorcall hands it over: the arguments are bound to the parameters as
// Python binds a call (positionals, keywords by name, defaults, *args,
// **kwargs), then the C++ callable is called with them by position. A call
// that does not bind is a TypeError in the interpreter's words. Every allocation
// is checked: running out of memory is a MemoryError, in binding, in the
// refusal of a call that does not bind and anywhere in the call (see
// set_error_of_current_exception).
#pragma once

#include <pybind11/pybind11.h>

#include "native_function.hpp"

namespace korvo::bind {

// `f(*args[:nargs], **dict(zip(kwnames, args[nargs:])))` inside a CallScope
// (exit_barrier.hpp). A new reference, or null with the Python error set.
// Never throws, except the unwinding of a thread that the interpreter's exit
// ends.
PyObject* call_native(const NativeFunction& f, PyObject* const* args, size_t nargs, PyObject* kwnames);

}  // namespace korvo::bind
