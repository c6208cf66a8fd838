// The methods of the plug-in classes.
//
// A method is a small descriptor of the modules' own type (no __set__) around
// a C++ function that pybind11 has built. It carries what tools read from a
// method defined in a class body: __name__, __qualname__ ("Class.method"),
// __module__, __doc__ (the docstring as given, None without one) and
// __text_signature__ (`self` first), so help() lists it under "Methods
// defined here" and inspect.signature, IPython and Sphinx read its
// parameters. On an instance it gives a bound method (types.MethodType), on
// the class itself, as a function does: called there it takes `self` first.
// A call binds its arguments through native_calls.hpp, never through
// pybind11's dispatcher. One type serves every module of the process; it is
// bound in no module's namespace.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace korvo::bind {

enum class MethodKind { instance, static_method };

// A new method of function `fn` (a py::cpp_function with no overload),
// named `name`, `qualname` ("Class.name") in module `module`. A static
// method binds no `self`; the caller wraps it in staticmethod.
pybind11::object make_method(const pybind11::cpp_function& fn, const char* name, const std::string& qualname,
                             const std::string& module, MethodKind kind);

}  // namespace korvo::bind
