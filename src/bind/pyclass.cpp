#include "pyclass.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

namespace korvo::bind {

namespace detail {
void rename_function(py::handle fn, const char* name) {
    py::handle func = fn;
    if (PyInstanceMethod_Check(func.ptr())) func = PyInstanceMethod_GET_FUNCTION(func.ptr());
    auto cap = py::reinterpret_borrow<py::capsule>(PyCFunction_GET_SELF(func.ptr()));
    auto* rec = cap.get_pointer<pybind11::detail::function_record>();
    std::free(rec->name);
    rec->name = strdup(name);
    rec->def->ml_name = rec->name;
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
