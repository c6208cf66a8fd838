// Functions of a module, and callables made for one use, of C++ callables
// whose parameters are Python objects (native_function.hpp), as a method is
// made (pyclass.hpp): named, documented and called through the modules' own
// binding.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "globals.hpp"
#include "method_type.hpp"
#include "native_function.hpp"

namespace korvo::bind {

// `fn` named `name` in module `g`, a method of class `owner` (or of none).
inline std::unique_ptr<NativeFunction> placed(std::unique_ptr<NativeFunction> fn, const Globals& g, const char* name,
                                              const char* owner = nullptr) {
    fn->name = name;
    fn->module = g.name();
    if (owner) fn->owner = owner;
    return fn;
}

// The module function `name` of module `g` (a builtin, which pickles by its
// module and name); the caller binds it in the module.
template <class F, class... Extra>
py::object module_function(const Globals& g, const char* name, F f, const Extra&... extra) {
    return builtin_function(placed(native_function<FunctionKind::plain>(std::move(f), extra...), g, name));
}

// A callable named `name` made for one use (a slot connected to a signal):
// it owns `f` and whatever `f` holds, until it is dropped.
template <class F, class... Extra>
py::object one_use_function(const Globals& g, const char* name, F f, const Extra&... extra) {
    return callable_object(placed(native_function<FunctionKind::plain>(std::move(f), extra...), g, name));
}

}  // namespace korvo::bind
