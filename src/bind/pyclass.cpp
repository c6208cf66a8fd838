#include "pyclass.hpp"

#include <string>

namespace korvo::bind {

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

void ClassBuilder::set_method(const char* name, const std::string& qualname, const py::cpp_function& fn,
                              MethodKind kind) {
    py::object method = make_method(fn, name, qualname, g_.name(), kind);
    if (kind == MethodKind::static_method) method = py::module_::import("builtins").attr("staticmethod")(method);
    py::setattr(cls_, name, method);
}

namespace {
py::object stored_value(const char* attribute, py::object self) { return self.attr(attribute); }
void store_value(const char* attribute, py::object self, py::object value) { self.attr(attribute) = value; }
}  // namespace

ClassBuilder& ClassBuilder::stored_property(const char* name, const char* attribute, const char* doc) {
    return property(name, bind_front(&stored_value, attribute), bind_front(&store_value, attribute), doc);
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
