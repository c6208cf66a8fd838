#include "method_type.hpp"

#include <array>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "errors.hpp"
#include "native_calls.hpp"
#include "text.hpp"

namespace korvo::bind {

namespace {

// ------------------------------------------------------------- builtins

// The interpreter calls a builtin's C function without the builtin itself,
// so every builtin of a module library has an entry point of its own, which
// finds its function by its place in this table. The table is the
// library's own (each module is its own library); a module loaded under two
// names fills it twice.
constexpr std::size_t kEntries = 512;

struct Builtin {
    std::unique_ptr<NativeFunction> fn;
    std::string doc;  // "name(signature)\n--\n\ndocstring": the interpreter's form of both
    PyMethodDef def{};
};

Builtin* builtins[kEntries];
std::size_t builtins_made = 0;

template <std::size_t I>
PyObject* entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_native(*builtins[I]->fn, args, static_cast<size_t>(nargs), kwnames);
}

using Entry = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

template <std::size_t... I>
constexpr std::array<Entry, sizeof...(I)> entries(std::index_sequence<I...>) {
    return {{&entry<I>...}};
}

constexpr std::array<Entry, kEntries> kEntryPoints = entries(std::make_index_sequence<kEntries>());

// A builtin of `fn` whose __self__ is None; `owner` (a class, or null) is
// what names it ("Class.name") and what it pickles by (METH_STATIC keeps
// the owner from being passed to the call, as for the static methods of
// the interpreter's own classes). Kept for the life of the process.
py::object make_builtin(std::unique_ptr<NativeFunction> fn, py::handle owner) {
    if (builtins_made == kEntries) {
        throw std::length_error("korvo_plugins: a module library has room for " + std::to_string(kEntries) +
                                " functions");
    }
    // The entry point is this function's before anything is allocated: an
    // allocation may run a finaliser that lets another thread fill the table.
    const std::size_t index = builtins_made++;
    auto made = std::make_unique<Builtin>();
    made->doc = fn->name + fn->text_signature() + "\n--\n\n" + fn->doc.value_or("");
    made->fn = std::move(fn);
    made->def.ml_name = made->fn->name.c_str();
    made->def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kEntryPoints[index]));
    made->def.ml_flags = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;
    made->def.ml_doc = made->doc.c_str();
    const py::str module = str_of(made->fn->module);
    PyObject* function = PyCFunction_NewEx(&made->def, owner.ptr(), module.ptr());
    if (!function) throw_error();
    builtins[index] = made.release();
    return py::reinterpret_steal<py::object>(function);
}

// ----------------------------------------------------------- descriptors

struct Method {
    PyObject_HEAD vectorcallfunc vectorcall;
    const NativeFunction* fn;
    PyObject* builtin;      // the function as tools read it (`__wrapped__`); null for a callable of one use
    NativeFunction* owned;  // freed with the descriptor (a callable of one use)
    PyObject* weakrefs;     // weakref.WeakMethod refers to the function of a bound method
    PyObject* annotations;  // __annotations__, made on first request
};

Method* as_method(PyObject* self) { return reinterpret_cast<Method*>(self); }

PyObject* call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return call_native(*as_method(self)->fn, args, PyVectorcall_NARGS(nargsf), kwnames);
}

// As a function: itself on the class (so that it binds wherever it is put
// again, in a subclass's body or back on its class), a bound method of it
// on an instance.
PyObject* get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

// The builtin function it holds, which inspect.signature, pydoc and
// Sphinx's autodoc unwrap to, as from any wrapper.
PyObject* get_wrapped(PyObject* self, void*) {
    Method* m = as_method(self);
    if (!m->builtin) {
        PyErr_SetString(PyExc_AttributeError, "__wrapped__");
        return nullptr;
    }
    return Py_NewRef(m->builtin);
}

// A text of the function, made on request; MemoryError when there is no room.
template <class Text>
PyObject* text_of_function(PyObject* self, Text make) {
    try {
        return new_str(make(*as_method(self)->fn));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* get_name(PyObject* self, void*) {
    return text_of_function(self, [](const NativeFunction& f) { return f.name; });
}
PyObject* get_qualname(PyObject* self, void*) {
    return text_of_function(self, [](const NativeFunction& f) { return f.qualname(); });
}
PyObject* get_module(PyObject* self, void*) {
    return text_of_function(self, [](const NativeFunction& f) { return f.module; });
}
PyObject* get_text_signature(PyObject* self, void*) {
    return text_of_function(self, [](const NativeFunction& f) { return f.text_signature(); });
}
PyObject* get_doc(PyObject* self, void*) {
    if (!as_method(self)->fn->doc) Py_RETURN_NONE;
    return text_of_function(self, [](const NativeFunction& f) { return *f.doc; });
}

// An empty dict, as of a function without annotations, kept once made (so
// that typing.get_type_hints and inspect read it as a function's own).
PyObject* get_annotations(PyObject* self, void*) {
    Method* m = as_method(self);
    if (!m->annotations && !(m->annotations = PyDict_New())) return nullptr;
    return Py_NewRef(m->annotations);
}

PyGetSetDef getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_qualname, nullptr, nullptr, nullptr},
    {"__module__", get_module, nullptr, nullptr, nullptr},
    {"__doc__", get_doc, nullptr, nullptr, nullptr},
    {"__text_signature__", get_text_signature, nullptr, nullptr, nullptr},
    {"__wrapped__", get_wrapped, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Copied and pickled as its builtin is: as getattr(Class, name), which gives it back.
PyObject* reduce(PyObject* self, PyObject*) {
    Method* m = as_method(self);
    if (!m->builtin) return PyErr_Format(PyExc_TypeError, "cannot pickle '%s' object", Py_TYPE(self)->tp_name);
    return PyObject_CallMethod(m->builtin, "__reduce__", nullptr);
}

PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* repr(PyObject* self) {
    PyObject* qualname = get_qualname(self, nullptr);
    if (!qualname) return nullptr;
    PyObject* shown = PyUnicode_FromFormat("<korvo_plugins method %U>", qualname);
    Py_DECREF(qualname);
    return shown;
}

int traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_method(self)->builtin);
    Py_VISIT(as_method(self)->annotations);
    return 0;
}

int clear(PyObject* self) {
    Py_CLEAR(as_method(self)->builtin);
    Py_CLEAR(as_method(self)->annotations);
    return 0;
}

void dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    if (as_method(self)->weakrefs) PyObject_ClearWeakRefs(self);
    clear(self);
    delete as_method(self)->owned;
    PyObject_GC_Del(self);
}

// A static type, as the interpreter's own function types.
PyTypeObject* make_type() {
    static PyTypeObject type{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);  // as PyVarObject_HEAD_INIT: never freed
    type.tp_name = "korvo_plugins.method";
    type.tp_doc = "How a class of korvo_plugins holds a method whose function is written in C++.";
    type.tp_basicsize = sizeof(Method);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR;
    type.tp_vectorcall_offset = offsetof(Method, vectorcall);
    type.tp_weaklistoffset = offsetof(Method, weakrefs);
    type.tp_call = PyVectorcall_Call;
    type.tp_descr_get = get;
    type.tp_repr = repr;
    type.tp_traverse = traverse;
    type.tp_clear = clear;
    type.tp_dealloc = dealloc;
    type.tp_getset = getset;
    type.tp_methods = methods;
    if (PyType_Ready(&type) != 0) throw_error();
    return &type;
}

// Made by the first module to load and shared through pybind11's internals,
// as the exit barrier is.
constexpr const char* kSharedName = "korvo_plugins.method_type.4";

PyTypeObject* method_type() {
    static PyTypeObject* type = nullptr;
    if (type == nullptr) {
        auto* shared = static_cast<PyTypeObject*>(py::get_shared_data(kSharedName));
        if (shared == nullptr) shared = static_cast<PyTypeObject*>(py::set_shared_data(kSharedName, make_type()));
        type = shared;
    }
    return type;
}

py::object make_method(const NativeFunction* fn, py::object builtin, std::unique_ptr<NativeFunction> owned) {
    Method* m = PyObject_GC_New(Method, method_type());
    if (m == nullptr) throw_error();
    m->vectorcall = call;
    m->fn = fn;
    m->builtin = builtin.release().ptr();
    m->owned = owned.release();
    m->weakrefs = nullptr;
    m->annotations = nullptr;
    PyObject_GC_Track(reinterpret_cast<PyObject*>(m));
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(m));
}

}  // namespace

py::object method_in(py::handle cls, std::unique_ptr<NativeFunction> fn) {
    const NativeFunction* kept = fn.get();
    return make_method(kept, make_builtin(std::move(fn), cls), nullptr);
}

py::object static_method_in(py::handle cls, std::unique_ptr<NativeFunction> fn) {
    py::object builtin = make_builtin(std::move(fn), cls);
    // made as @staticmethod makes it, which takes on the function's names and docstring
    PyObject* wrapped = PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyStaticMethod_Type), builtin.ptr());
    if (!wrapped) throw_error();
    return py::reinterpret_steal<py::object>(wrapped);
}

py::object builtin_function(std::unique_ptr<NativeFunction> fn, py::handle owner) {
    return make_builtin(std::move(fn), owner);
}

py::object callable_object(std::unique_ptr<NativeFunction> fn) {
    const NativeFunction* kept = fn.get();
    return make_method(kept, py::object(), std::move(fn));
}

}  // namespace korvo::bind
