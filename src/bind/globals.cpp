/*
 * Binds names into a module's own __dict__ and reads them back at call time, falling back to
 * builtins as Python's name lookup does. Imports go through importlib, with relative names
 * resolved against the package taken from the module's __name__, so each load of a module file
 * resolves against its own package.
 */
#include "globals.hpp"

#include "errors.hpp"
#include "pyops.hpp"

namespace korvo::bind {

Globals::Globals(py::module_ module) : module_(std::move(module)), dict_(module_.attr("__dict__")) {}

// Checks the module dict first, so a name the module binds shadows a builtin of the same name.
py::object Globals::operator[](const char* name) const {
    const py::str key = str_of(name);
    if (PyObject* v = dict_item(dict_, key)) return py::reinterpret_borrow<py::object>(v);
    py::dict builtins = py::module_::import("builtins").attr("__dict__");
    if (PyObject* v = dict_item(builtins, key)) return py::reinterpret_borrow<py::object>(v);
    raise_fmt(PyExc_NameError, "name '{}' is not defined", name);
}

void Globals::set(const char* name, py::handle value) const { dict_[name] = value; }

py::list Globals::list(std::initializer_list<const char*> names) const {
    py::list out;
    for (const char* n : names) out.append((*this)[n]);
    return out;
}

std::string Globals::name() const { return py::str(dict_["__name__"]); }

// "korvo_plugins.ravodov.point" gives "korvo_plugins.ravodov"; a name with no dot gives an empty
// package, which resolve refuses for relative imports.
std::string Globals::package() const {
    const std::string full = name();
    const auto dot = full.rfind('.');
    return dot == std::string::npos ? std::string() : full.substr(0, dot);
}

py::module_ Globals::resolve(const std::string& module) const {
    auto importlib = py::module_::import("importlib");
    // A leading dot marks a relative name, which import_module resolves against pkg.
    if (!module.empty() && module[0] == '.') {
        const std::string pkg = package();
        if (pkg.empty()) {
            raise(PyExc_ImportError, "attempted relative import with no known parent package");
        }
        return importlib.attr("import_module")(module, pkg);
    }
    return importlib.attr("import_module")(module);
}

void Globals::import_module(const std::string& module, const char* as) const {
    set(as, resolve(module));
}

void Globals::import_from_as(const std::string& module, const char* name, const char* as) const {
    py::module_ m = resolve(module);
    if (!has_attr(m, name)) {
        // `from package import submodule` imports the submodule.
        const std::string full = str_text(m.attr("__name__")) + "." + name;
        // Only ModuleNotFoundError is swallowed: an error raised while the submodule itself runs
        // still reaches the caller, and a missing submodule becomes the ImportError below.
        try {
            py::module_::import("importlib").attr("import_module")(full);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ModuleNotFoundError)) throw;
        }
        if (!has_attr(m, name)) {
            raise_fmt(PyExc_ImportError, "cannot import name '{}' from '{!s}'", name, m.attr("__name__"));
        }
    }
    set(as, m.attr(name));
}

void Globals::import_from(const std::string& module, std::initializer_list<const char*> names) const {
    for (const char* n : names) import_from_as(module, n, n);
}

}  // namespace korvo::bind
