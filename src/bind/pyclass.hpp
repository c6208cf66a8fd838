// Builds a plain Python class whose methods are C++ functions.
//
// The class is made by its bases' metaclass, exactly as a `class` statement
// would, so instances keep a __dict__, attributes appear only when set, and
// subclasses (in Python or in another module) override methods as usual.
// Methods take the instance as a `py::object self` first argument and
// Python objects after it (native_function.hpp). Methods, static methods,
// __init__ and property getters and setters are builtin functions
// (method_type.hpp), whose calls bind their arguments themselves and count
// for a clean exit (exit_barrier.hpp).
//
// Each method is a named function in its file's namespace, registered by
// name: `c.def("name", &name, ...)`, or `bind_front(&name, c.globals())` for
// one that takes the module's Globals first (named_methods.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

#include "globals.hpp"
#include "method_type.hpp"
#include "named_methods.hpp"
#include "native_function.hpp"

namespace korvo::bind {

class ClassBuilder {
public:
    ClassBuilder(const Globals& g, const char* name, py::tuple bases = py::tuple(), const char* doc = nullptr);

    const Globals& globals() const { return g_; }
    py::object cls() const { return cls_; }
    const char* name() const { return name_; }

    // Instance method; argument annotations (py::arg) cover the arguments after self.
    template <class F, class... Extra>
    ClassBuilder& def(const char* name, F&& f, const Extra&... extra) {
        set_method(name, native_function<FunctionKind::method>(std::forward<F>(f), extra...), false);
        return *this;
    }

    // Static method; no self argument.
    template <class F, class... Extra>
    ClassBuilder& def_static(const char* name, F&& f, const Extra&... extra) {
        set_method(name, native_function<FunctionKind::plain>(std::forward<F>(f), extra...), true);
        return *this;
    }

    // Property with a getter(self) and an optional setter(self, value).
    template <class G, class S>
    ClassBuilder& property(const char* name, G&& getter, S&& setter, const char* doc = nullptr) {
        set_property(name, accessor(name, native_function<FunctionKind::plain>(std::forward<G>(getter))),
                     accessor(name, native_function<FunctionKind::plain>(std::forward<S>(setter))), doc);
        return *this;
    }
    template <class G>
    ClassBuilder& property_readonly(const char* name, G&& getter, const char* doc = nullptr) {
        set_property(name, accessor(name, native_function<FunctionKind::plain>(std::forward<G>(getter))), py::none(),
                     doc);
        return *this;
    }

    // Property over the instance attribute `attribute`, read and stored as given.
    ClassBuilder& stored_property(const char* name, const char* attribute, const char* doc);

    // Class attribute.
    ClassBuilder& attr(const char* name, py::handle value);

    // Binds the class in its module under its name and returns it.
    py::object finish();

private:
    void set_method(const char* name, std::unique_ptr<NativeFunction> fn, bool is_static);
    py::object accessor(const char* name, std::unique_ptr<NativeFunction> fn) const;
    void set_property(const char* name, const py::object& fget, const py::object& fset, const char* doc);

    Globals g_;
    const char* name_;
    py::object cls_;
};

}  // namespace korvo::bind
