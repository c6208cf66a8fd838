#include "method_type.hpp"

#include <structmember.h>

#include <cstddef>

#include "native_calls.hpp"
#include "text.hpp"

namespace korvo::bind {

namespace py = pybind11;

namespace {

struct Method {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    NativeFunction function;
    PyObject* owner;  // the pybind11 function: keeps the record alive
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* text_signature;
    PyObject* weakrefs;  // weakref.WeakMethod refers to the function of a bound method
};

PyObject* call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    auto* m = reinterpret_cast<Method*>(self);
    // the name is ASCII: its UTF-8 is the str's own buffer, nothing is allocated
    return call_native(m->function, PyUnicode_AsUTF8(m->name), args, PyVectorcall_NARGS(nargsf), kwnames);
}

// As a function: itself on the class, a bound method on an instance.
PyObject* get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject* repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U>", reinterpret_cast<Method*>(self)->qualname);
}

void dealloc(PyObject* self) {
    auto* m = reinterpret_cast<Method*>(self);
    if (m->weakrefs) PyObject_ClearWeakRefs(self);
    Py_XDECREF(m->owner);
    Py_XDECREF(m->name);
    Py_XDECREF(m->qualname);
    Py_XDECREF(m->module);
    Py_XDECREF(m->doc);
    Py_XDECREF(m->text_signature);
    Py_TYPE(self)->tp_free(self);
}

PyMemberDef members[] = {
    {"__name__", T_OBJECT, offsetof(Method, name), READONLY, nullptr},
    {"__qualname__", T_OBJECT, offsetof(Method, qualname), READONLY, nullptr},
    {"__module__", T_OBJECT, offsetof(Method, module), READONLY, nullptr},
    {"__doc__", T_OBJECT, offsetof(Method, doc), READONLY, nullptr},
    {"__text_signature__", T_OBJECT, offsetof(Method, text_signature), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// A static type, as the interpreter's function type: its own __module__ and
// __doc__ come from its name and tp_doc, not from the members of those names.
PyTypeObject* make_type() {
    static PyTypeObject type{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);  // as PyVarObject_HEAD_INIT: never freed
    type.tp_name = "korvo_plugins.native_method";
    type.tp_doc = "A method of a korvo_plugins class, whose function is written in C++.";
    type.tp_basicsize = sizeof(Method);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR;
    type.tp_vectorcall_offset = offsetof(Method, vectorcall);
    type.tp_weaklistoffset = offsetof(Method, weakrefs);
    type.tp_call = PyVectorcall_Call;
    type.tp_descr_get = get;
    type.tp_repr = repr;
    type.tp_dealloc = dealloc;
    type.tp_members = members;
    if (PyType_Ready(&type) != 0) throw py::error_already_set();
    return &type;
}

// Made by the first module to load and shared through pybind11's internals,
// as the exit barrier is.
constexpr const char* kSharedName = "korvo_plugins.method_type.1";

PyTypeObject* method_type() {
    static PyTypeObject* type = nullptr;
    if (type == nullptr) {
        auto* shared = static_cast<PyTypeObject*>(py::get_shared_data(kSharedName));
        if (shared == nullptr) shared = static_cast<PyTypeObject*>(py::set_shared_data(kSharedName, make_type()));
        type = shared;
    }
    return type;
}

}  // namespace

py::object make_method(const py::cpp_function& fn, const char* name, const std::string& qualname,
                       const std::string& module, MethodKind kind) {
    const NativeFunction function = native_function(fn, kind == MethodKind::instance);
    const char* doc = function.record->doc;
    py::object fields[] = {str_of(name), str_of(qualname), str_of(module), doc ? py::object(str_of(doc)) : py::none(),
                           str_of(text_signature(function))};
    PyTypeObject* type = method_type();
    auto* m = PyObject_New(Method, type);
    if (m == nullptr) throw py::error_already_set();
    m->vectorcall = call;
    m->function = function;
    m->owner = fn.inc_ref().ptr();
    m->name = fields[0].release().ptr();
    m->qualname = fields[1].release().ptr();
    m->module = fields[2].release().ptr();
    m->doc = fields[3].release().ptr();
    m->text_signature = fields[4].release().ptr();
    m->weakrefs = nullptr;
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(m));
}

}  // namespace korvo::bind
