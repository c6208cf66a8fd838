// One method of an object calling another by keyword.
//
// Each operation reaches the others through the object itself (a subclass,
// such as Label, or the host may override them), so the call looks the
// method up as any caller would. pybind11 2.10's dispatcher copies the
// keywords of a call with PyDict_Copy and uses the copy unchecked: one failed
// allocation there is a segfault. When the lookup finds a function these
// modules registered (ClassBuilder's bound method), `call_method` therefore
// binds the arguments itself as pybind11 would and calls the C++ function
// directly, so a failure is the interpreter's MemoryError; anything else is
// called the usual way.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace korvo::bind {

// `obj.name(*args, **kwargs)`.
pybind11::object call_method(pybind11::handle obj, const char* name, const pybind11::tuple& args,
                             const pybind11::dict& kwargs);

// `obj.name(...)` with the arguments of a pybind11 call: values, then
// py::arg("key") = value and **kwargs.
template <class... Args>
pybind11::object call_method(pybind11::handle obj, const char* name, Args&&... args) {
    auto collected = pybind11::detail::collect_arguments<pybind11::return_value_policy::automatic_reference>(
        std::forward<Args>(args)...);
    return call_method(obj, name, collected.args(), collected.kwargs());
}

}  // namespace korvo::bind
