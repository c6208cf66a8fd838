// Builds a plain Python class whose methods are C++ functions.
//
// The class is made by its bases' metaclass, exactly as a `class` statement
// would, so instances keep a __dict__, attributes appear only when set, and
// subclasses (in Python or in another module) override methods as usual.
// Methods take the instance as a `py::object self` first argument. Methods,
// static methods and __init__ are objects of the modules' own method type
// (method_type.hpp), which binds every call's arguments itself and counts
// the call for a clean exit (exit_barrier.hpp); property getters and
// setters, called by position only, are pybind11 functions `counted` alike.
//
// Each method is a named function in its file's namespace, registered by
// name: `c.def("name", &name, ...)`, or `bind_front(&name, c.globals())` for
// one that takes the module's Globals first (named_methods.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>
#include <utility>

#include "exit_barrier.hpp"
#include "globals.hpp"
#include "method_type.hpp"
#include "named_methods.hpp"

namespace korvo::bind {

namespace detail {
template <class... Extra>
constexpr bool has_arg_annotations() {
    return (... || (std::is_same_v<std::decay_t<Extra>, py::arg> ||
                    std::is_same_v<std::decay_t<Extra>, py::arg_v>));
}
}  // namespace detail

class ClassBuilder {
public:
    ClassBuilder(const Globals& g, const char* name, py::tuple bases = py::tuple(), const char* doc = nullptr);

    const Globals& globals() const { return g_; }
    py::object cls() const { return cls_; }
    const char* name() const { return name_; }

    // Instance method; argument annotations (py::arg) cover the arguments after self.
    template <class F, class... Extra>
    ClassBuilder& def(const char* name, F&& f, Extra&&... extra) {
        if constexpr (detail::has_arg_annotations<Extra...>()) {
            return add_method(name, MethodKind::instance, std::forward<F>(f), py::arg("self"),
                              std::forward<Extra>(extra)...);
        } else {
            return add_method(name, MethodKind::instance, std::forward<F>(f), std::forward<Extra>(extra)...);
        }
    }

    // Static method; no self argument.
    template <class F, class... Extra>
    ClassBuilder& def_static(const char* name, F&& f, Extra&&... extra) {
        return add_method(name, MethodKind::static_method, std::forward<F>(f), std::forward<Extra>(extra)...);
    }

    // Property with a getter(self) and an optional setter(self, value).
    template <class G, class S>
    ClassBuilder& property(const char* name, G&& getter, S&& setter, const char* doc = nullptr) {
        py::cpp_function fget(std::forward<G>(getter), py::name(name), counted());
        py::cpp_function fset(std::forward<S>(setter), py::name(name), counted());
        set_property(name, fget, fset, doc);
        return *this;
    }
    template <class G>
    ClassBuilder& property_readonly(const char* name, G&& getter, const char* doc = nullptr) {
        py::cpp_function fget(std::forward<G>(getter), py::name(name), counted());
        set_property(name, fget, py::none(), doc);
        return *this;
    }

    // Property over the instance attribute `attribute`, read and stored as given.
    ClassBuilder& stored_property(const char* name, const char* attribute, const char* doc);

    // Class attribute.
    ClassBuilder& attr(const char* name, py::handle value);

    // Binds the class in its module under its name and returns it.
    py::object finish();

private:
    // The C++ function is named "Class.name", so that pybind11 never takes
    // an "__init__" for a constructor of its own kind of class.
    template <class F, class... Extra>
    ClassBuilder& add_method(const char* name, MethodKind kind, F&& f, Extra&&... extra) {
        const std::string qualname = std::string(name_) + "." + name;
        set_method(name, qualname,
                   py::cpp_function(std::forward<F>(f), py::name(qualname.c_str()), std::forward<Extra>(extra)...),
                   kind);
        return *this;
    }
    void set_method(const char* name, const std::string& qualname, const py::cpp_function& fn, MethodKind kind);
    void set_property(const char* name, const py::object& fget, const py::object& fset, const char* doc);

    Globals g_;
    const char* name_;
    py::object cls_;
};

}  // namespace korvo::bind
