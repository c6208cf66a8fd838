/*
 * Builds a Python class by calling a metaclass with a name, bases and namespace, then attaches C++
 * functions to it. Each function is first given its names by `placed`, with this class as owner,
 * and then wrapped as a method, static method or property accessor. finish binds the class in the
 * module.
 */
#include "pyclass.hpp"

#include <string>

#include "module_functions.hpp"

namespace korvo::bind {

ClassBuilder::ClassBuilder(const Globals& g, const char* name, py::tuple bases, const char* doc) : g_(g), name_(name) {
    // A class with no bases is made by `type`; otherwise the metaclass is the type of the first
    // base, so bases (Foo,) use type(Foo).
    py::object meta = bases.empty() ? py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type)
                                    : py::reinterpret_borrow<py::object>((PyObject*)Py_TYPE(bases[0].ptr()));
    py::dict ns;
    // Setting __module__ and __qualname__ here makes the class report its module's name rather
    // than the caller's.
    ns["__module__"] = g.name();
    ns["__qualname__"] = name;
    if (doc) ns["__doc__"] = doc;
    cls_ = meta(name, bases, ns);
}

void ClassBuilder::set_method(const char* name, std::unique_ptr<NativeFunction> fn, bool is_static) {
    fn = placed(std::move(fn), g_, name, name_);
    py::setattr(cls_, name, is_static ? static_method_in(cls_, std::move(fn)) : method_in(cls_, std::move(fn)));
}

py::object ClassBuilder::accessor(const char* name, std::unique_ptr<NativeFunction> fn) const {
    return builtin_function(placed(std::move(fn), g_, name, name_), cls_);
}

namespace {
py::object stored_value(const char* attribute, py::object self) { return self.attr(attribute); }
void store_value(const char* attribute, py::object self, py::object value) { self.attr(attribute) = value; }
}  // namespace

ClassBuilder& ClassBuilder::stored_property(const char* name, const char* attribute, const char* doc) {
    return property(name, bind_front(&stored_value, attribute), bind_front(&store_value, attribute), doc);
}

void ClassBuilder::set_property(const char* name, const py::object& fget, const py::object& fset, const char* doc) {
    // A null-free None fset from property_readonly gives a property that refuses assignment.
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
