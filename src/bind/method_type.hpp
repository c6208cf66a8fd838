// The functions of the modules as Python holds them.
//
// Each function is a builtin function of the interpreter's own type (made
// with PyCFunction_NewEx), so that inspect, pydoc, Sphinx's autodoc, copy
// and pickle take it as they take any builtin: __name__, __qualname__
// ("Class.name"), __module__, __doc__ and __text_signature__ (`self` first
// for a method) come from the builtin itself, and it copies and pickles as
// a reference to where it is found: a method as `getattr(Class, name)`, a
// module function by its module and name.
//
// A method is set on its class as a small descriptor of the modules' own
// type around its builtin: on the class it is itself, so that it binds
// wherever it is put again (a subclass's body, its class after a wrapper),
// and on an instance it gives a bound method (types.MethodType) of itself,
// as a function defined in a class body would. It carries the builtin's
// names, docstring and signature, an empty `__annotations__` (as a function
// without annotations has; typing.get_type_hints reads it), gives the
// builtin as `__wrapped__` (which inspect, pydoc and Sphinx's autodoc unwrap
// to), copies and pickles as the builtin does, and can be held weakly. A
// static method is the builtin in a staticmethod. Calls of each go through
// native_calls.hpp.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "native_function.hpp"

namespace korvo::bind {

// The first three keep `fn` for the life of the process (the interpreter
// refers to a builtin's definition for as long as it lives); `fn` is named
// (module_functions.hpp's `placed`) before.

// The value to set on class `cls` for the instance method `fn`.
py::object method_in(py::handle cls, std::unique_ptr<NativeFunction> fn);

// The value to set on class `cls` for the static method `fn`.
py::object static_method_in(py::handle cls, std::unique_ptr<NativeFunction> fn);

// A builtin function: a module's function (no `owner`), or a property's
// getter or setter, named as of its class `owner` ("Class.name").
py::object builtin_function(std::unique_ptr<NativeFunction> fn, py::handle owner = py::handle());

// A callable made for one use (a slot connected to a signal), which owns
// `fn` and frees it when it is dropped; not a builtin, and not picklable.
py::object callable_object(std::unique_ptr<NativeFunction> fn);

}  // namespace korvo::bind
