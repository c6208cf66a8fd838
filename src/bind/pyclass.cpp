#include "pyclass.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace korvo::bind {

namespace detail {
// pybind11 has no public way to rename a bound function, and a constructor
// built as "__init" (so that pybind11 does not treat it as its own kind of
// __init__) must answer to "__init__" in help() and tracebacks. The rename
// edits pybind11's function_record, an internal type: CMakeLists.txt bounds
// the pybind11 versions it was checked with, and every step is checked here,
// so a change of that record fails the module's import with this message
// instead of corrupting memory.
void rename_function(py::handle fn, const char* name) {
    static const char* const changed =
        "pybind11 " KORVO_PYBIND11_VERSION " keeps bound functions in a way korvo_plugins does not know; "
        "check korvo::bind::detail::rename_function against it";
    py::handle func = fn;
    if (PyInstanceMethod_Check(func.ptr())) func = PyInstanceMethod_GET_FUNCTION(func.ptr());
    if (!PyCFunction_Check(func.ptr())) throw std::runtime_error(changed);
    PyObject* self = PyCFunction_GET_SELF(func.ptr());
    if (self == nullptr || !PyCapsule_CheckExact(self)) throw std::runtime_error(changed);
    auto cap = py::reinterpret_borrow<py::capsule>(self);
    auto* rec = cap.get_pointer<pybind11::detail::function_record>();
    if (rec == nullptr || rec->def == nullptr || rec->name == nullptr || std::strcmp(rec->name, "__init") != 0)
        throw std::runtime_error(changed);
    char* copy = strdup(name);
    if (copy == nullptr) throw std::bad_alloc();
    std::free(rec->name);
    rec->name = copy;
    rec->def->ml_name = rec->name;
    if (py::str(fn.attr("__name__")).cast<std::string>() != name) throw std::runtime_error(changed);
}
}  // namespace detail

ClassBuilder::ClassBuilder(const Globals& g, const char* name, py::tuple bases, const char* doc)
    : g_(g), name_(name) {
    py::object meta = bases.empty() ? py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type)
                                    : py::reinterpret_borrow<py::object>((PyObject*)Py_TYPE(bases[0].ptr()));
    py::dict ns;
    ns["__module__"] = g.name();
    ns["__qualname__"] = name;
    if (doc) ns["__doc__"] = doc;
    cls_ = meta(name, bases, ns);
}

void ClassBuilder::set_method(const char* name, const py::cpp_function& fn) {
    // A pybind11 function calls itself "PyCapsule.<name>" (its __self__ is a
    // capsule), which is what a log naming a bound method would show; the
    // method is therefore a partial of it that carries the names and the
    // docstring of a method defined in the class body.
    static const auto* partial = new py::object(py::module_::import("functools").attr("partial"));
    py::object named = (*partial)(fn);
    named.attr("__name__") = name;
    named.attr("__qualname__") = std::string(name_) + "." + name;
    named.attr("__module__") = g_.name();
    named.attr("__doc__") = fn.attr("__doc__");
    // Plain callables are not descriptors; an instancemethod binds self.
    auto method = py::reinterpret_steal<py::object>(PyInstanceMethod_New(named.ptr()));
    if (!method) throw py::error_already_set();
    py::setattr(cls_, name, method);
}

void ClassBuilder::set_property(const char* name, const py::object& fget, const py::object& fset,
                                const char* doc) {
    py::object prop = py::module_::import("builtins")
                          .attr("property")(fget, fset, py::none(), doc ? py::object(py::str(doc)) : py::none());
    py::setattr(cls_, name, prop);
}

ClassBuilder& ClassBuilder::attr(const char* name, py::handle value) {
    py::setattr(cls_, name, value);
    return *this;
}

py::object ClassBuilder::finish() {
    g_.set(name_, cls_);
    return cls_;
}

}  // namespace korvo::bind
