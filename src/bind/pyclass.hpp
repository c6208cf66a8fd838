// Builds a plain Python class whose methods are C++ functions.
//
// The class is made by its bases' metaclass, exactly as a `class` statement
// would, so instances keep a __dict__, attributes appear only when set, and
// subclasses (in Python or in another module) override methods as usual.
// Methods take the instance as a `py::object self` first argument. Every
// function registered here (methods, static methods, __init__, property
// getters and setters) is `counted` for a clean exit (exit_barrier.hpp).
//
// Each method is a named function in its file's namespace, registered by
// name: `c.def("name", &name, ...)`, or `bind_front(&name, c.globals())` for
// one that takes the module's Globals first (named_methods.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>

#include "exit_barrier.hpp"
#include "globals.hpp"
#include "named_methods.hpp"

namespace korvo::bind {

namespace detail {
template <class... Extra>
constexpr bool has_arg_annotations() {
    return (... || (std::is_same_v<std::decay_t<Extra>, py::arg> ||
                    std::is_same_v<std::decay_t<Extra>, py::arg_v>));
}
// Gives a function object the Python name `name` after pybind11 has built it
// (used for __init__, which pybind11 would otherwise treat as a constructor of
// a pybind11-registered type).
void rename_function(py::handle fn, const char* name);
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
        py::cpp_function fn = make(name, std::forward<F>(f), std::forward<Extra>(extra)...);
        set_method(name, fn);
        return *this;
    }

    // Static method; no self argument.
    template <class F, class... Extra>
    ClassBuilder& def_static(const char* name, F&& f, Extra&&... extra) {
        py::cpp_function fn(std::forward<F>(f), py::name(name), counted(), std::forward<Extra>(extra)...);
        py::setattr(cls_, name, py::module_::import("builtins").attr("staticmethod")(fn));
        return *this;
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

    // Class attribute.
    ClassBuilder& attr(const char* name, py::handle value);

    // Binds the class in its module under its name and returns it.
    py::object finish();

private:
    template <class F, class... Extra>
    py::cpp_function make(const char* name, F&& f, Extra&&... extra) {
        const bool is_init = std::string(name) == "__init__";
        const char* built = is_init ? "__init" : name;
        if constexpr (detail::has_arg_annotations<Extra...>()) {
            py::cpp_function fn(std::forward<F>(f), py::name(built), counted(), py::arg("self"),
                                std::forward<Extra>(extra)...);
            if (is_init) detail::rename_function(fn, name);
            return fn;
        } else {
            py::cpp_function fn(std::forward<F>(f), py::name(built), counted(), std::forward<Extra>(extra)...);
            if (is_init) detail::rename_function(fn, name);
            return fn;
        }
    }
    void set_method(const char* name, const py::cpp_function& fn);
    void set_property(const char* name, const py::object& fget, const py::object& fset, const char* doc);

    Globals g_;
    const char* name_;
    py::object cls_;
};

}  // namespace korvo::bind
