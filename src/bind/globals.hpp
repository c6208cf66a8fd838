// Module namespace access, imports and logging for the extension modules.
//
// Every module binds its imports once at load into its own __dict__, and its
// functions read those names from that dict at call time, as a Python module's
// functions read their globals: a test or the host may replace one. A module
// file can be loaded under two names (korvo_plugins.ravodov.point and
// ravodov.point); each load gets its own Globals, captured by its functions.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "errors.hpp"

namespace korvo::bind {

namespace py = pybind11;

class Globals {
public:
    explicit Globals(py::module_ module);

    // The object bound to `name` now (module dict, then builtins); NameError
    // when neither holds it.
    py::object operator[](const char* name) const;
    void set(const char* name, py::handle value) const;
    // `[n1, n2, ...]`: a new list of the objects bound to these names now.
    py::list list(std::initializer_list<const char*> names) const;

    const py::module_& module() const { return module_; }
    // The full dotted name the module was loaded under, and its package.
    std::string name() const;
    std::string package() const;

    // `import a.b as c`: binds the named module (absolute or relative).
    void import_module(const std::string& module, const char* as) const;
    // `from module import n1, n2, ...`: ImportError when a name is missing.
    void import_from(const std::string& module, std::initializer_list<const char*> names) const;
    // `from module import name as as_name`.
    void import_from_as(const std::string& module, const char* name, const char* as) const;

private:
    py::module_ resolve(const std::string& module) const;
    py::module_ module_;
    py::dict dict_;
};

// Messages go through the host logger bound as `logger`, one preformatted
// string each, filled in as error texts are (`formatted`).

template <class... Args>
void log_info(const Globals& g, const char* fmt, const Args&... args) {
    g["logger"].attr("info")(formatted(fmt, args...));
}

template <class... Args>
void log_warning(const Globals& g, const char* fmt, const Args&... args) {
    g["logger"].attr("warning")(formatted(fmt, args...));
}

template <class... Args>
void log_error(const Globals& g, const char* fmt, const Args&... args) {
    g["logger"].attr("error")(formatted(fmt, args...));
}

}  // namespace korvo::bind
