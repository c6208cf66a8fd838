#include "native_calls.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "exit_barrier.hpp"
#include "text.hpp"

namespace korvo::bind {

namespace py = pybind11;
using pybind11::detail::argument_record;
using pybind11::detail::function_call;
using pybind11::detail::function_record;

namespace {

// The arguments of one call as vectorcall hands them: the positionals, then
// the values of the keywords that `names` (a tuple of str, or null) names.
struct CallArgs {
    PyObject* const* values;
    size_t positional;
    PyObject* names;

    size_t keywords() const { return names ? static_cast<size_t>(PyTuple_GET_SIZE(names)) : 0; }
    PyObject* keyword_name(size_t k) const { return PyTuple_GET_ITEM(names, static_cast<Py_ssize_t>(k)); }
    PyObject* keyword_value(size_t k) const { return values[positional + k]; }
    // The index of keyword `name`, or keywords(); allocates nothing.
    size_t find(const char* name) const {
        size_t k = 0;
        while (k < keywords() && PyUnicode_CompareWithASCIIString(keyword_name(k), name) != 0) ++k;
        return k;
    }
};

const argument_record* parameter(const function_record& f, size_t i) {
    return i < f.args.size() ? &f.args[i] : nullptr;
}

// How many leading parameters are taken by position only: `self`, those
// declared so, and those without a name.
size_t positional_only(const NativeFunction& fn) {
    const function_record& f = *fn.record;
    size_t n = std::max<size_t>(f.nargs_pos_only, fn.method ? 1 : 0);
    while (n < f.nargs_pos) {
        const argument_record* r = parameter(f, n);
        if (r && r->name) break;
        ++n;
    }
    return n;
}

// Fills `call` with the arguments as pybind11's dispatcher binds them for
// one overload; false when they do not bind (too many or too few, a keyword
// given twice or not taken, None where it is refused).
bool bind(const NativeFunction& fn, const CallArgs& a, function_call& call) {
    const function_record& f = *fn.record;
    const size_t named = f.nargs - f.has_args - f.has_kwargs;
    const size_t by_position = positional_only(fn);
    if (!f.has_args && a.positional > f.nargs_pos) return false;
    if (a.positional < f.nargs_pos && f.args.size() < f.nargs_pos) return false;
    std::vector<bool> used(a.keywords(), false);
    const auto take = [&](py::handle value, const argument_record* r) {
        if (r && !r->none && value.is_none()) return false;
        call.args.push_back(value);
        call.args_convert.push_back(r ? r->convert : true);
        return true;
    };

    size_t i = 0;
    for (; i < std::min<size_t>(f.nargs_pos, a.positional); ++i) {
        const argument_record* r = parameter(f, i);
        if (r && r->name && i >= by_position && a.find(r->name) < a.keywords()) return false;  // given twice
        if (!take(a.values[i], r)) return false;
    }
    const size_t given = i;
    for (; i < named; ++i) {
        const argument_record* r = parameter(f, i);
        if (r == nullptr) return false;
        py::handle value = r->value;
        const size_t k = r->name && i >= by_position ? a.find(r->name) : a.keywords();
        if (k < a.keywords()) {
            value = a.keyword_value(k);
            used[k] = true;
        }
        if (!value) return false;
        if (f.has_args && call.args.size() == f.nargs_pos) take(py::none(), nullptr);  // the place of *args
        if (!take(value, r)) return false;
    }
    if (!f.has_kwargs && std::find(used.begin(), used.end(), false) != used.end()) return false;

    if (f.has_args) {
        const size_t extra = a.positional > given ? a.positional - given : 0;
        auto rest = py::reinterpret_steal<py::tuple>(detail::checked(PyTuple_New(static_cast<Py_ssize_t>(extra))));
        for (size_t j = 0; j < extra; ++j)
            PyTuple_SET_ITEM(rest.ptr(), static_cast<Py_ssize_t>(j), Py_NewRef(a.values[given + j]));
        if (call.args.size() <= f.nargs_pos) {
            take(rest, nullptr);
        } else {
            call.args[f.nargs_pos] = rest;
        }
        call.args_convert[f.nargs_pos] = false;
        call.args_ref = std::move(rest);
    }
    if (f.has_kwargs) {
        auto rest = py::reinterpret_steal<py::dict>(detail::checked(PyDict_New()));
        for (size_t k = 0; k < used.size(); ++k) {
            if (!used[k] && PyDict_SetItem(rest.ptr(), a.keyword_name(k), a.keyword_value(k)) != 0)
                throw py::error_already_set();
        }
        take(rest, nullptr);
        call.args_convert.back() = false;
        call.kwargs_ref = std::move(rest);
    }
    return true;
}

std::string repr_text(py::handle value) {
    PyObject* text = PyObject_Repr(value.ptr());
    if (!text) {
        PyErr_Clear();
        return "<repr raised Error>";
    }
    return text_of(py::reinterpret_steal<py::str>(text));
}

// The dispatcher's TypeError for a call no overload takes, chained to the
// error a conversion left, if any.
PyObject* refuse_arguments(const function_record& f, const char* name, const CallArgs& a) {
    std::string message;
    {
        py::error_scope pending;  // put back for the chaining below
        message = std::string(name) +
                  "(): incompatible function arguments. The following argument types are "
                  "supported:\n    1. " +
                  f.signature + "\n\nInvoked with: ";
        for (size_t i = 0; i < a.positional; ++i) message += (i ? ", " : "") + repr_text(a.values[i]);
        for (size_t k = 0; k < a.keywords(); ++k) {
            message += k ? ", " : a.positional ? "; kwargs: " : "kwargs: ";
            message += text_of(a.keyword_name(k)) + "=" + repr_text(a.keyword_value(k));
        }
    }
    if (PyErr_Occurred()) {
        py::raise_from(PyExc_TypeError, message.c_str());
    } else {
        PyErr_SetString(PyExc_TypeError, message.c_str());
    }
    return nullptr;
}

PyObject* bind_and_call(const NativeFunction& fn, const char* name, const CallArgs& a) {
    CallScope scope;
    const function_record& f = *fn.record;
    function_call call(f, a.positional > 0 ? a.values[0] : nullptr);
    if (!bind(fn, a, call)) return refuse_arguments(f, name, a);
    py::handle result;
    try {
        pybind11::detail::loader_life_support life;
        result = f.impl(call);
    } catch (const pybind11::reference_cast_error&) {
        result = PYBIND11_TRY_NEXT_OVERLOAD;
    }
    if (result.ptr() == PYBIND11_TRY_NEXT_OVERLOAD) return refuse_arguments(f, name, a);
    return result.ptr();  // null with the error set
}

// The Python error for the C++ exception being handled, as the dispatcher
// sets it: the registered translators, then pybind11's own.
void set_translated_error() {
    namespace pd = pybind11::detail;
    if (!pd::apply_exception_translators(pd::get_local_internals().registered_exception_translators) &&
        !pd::apply_exception_translators(pd::get_internals().registered_exception_translators)) {
        PyErr_SetString(PyExc_SystemError, "Exception escaped from default exception translator!");
    }
}

}  // namespace

NativeFunction native_function(py::handle fn, bool method) {
    static const char* const changed = "pybind11 " KORVO_PYBIND11_VERSION
                                       " keeps bound functions in a way korvo_plugins does not know; "
                                       "check korvo::bind::native_function against it";
    if (!PyCFunction_Check(fn.ptr())) throw std::runtime_error(changed);
    PyObject* self = PyCFunction_GET_SELF(fn.ptr());
    if (self == nullptr || !PyCapsule_CheckExact(self)) throw std::runtime_error(changed);
    const auto cap = py::reinterpret_borrow<py::capsule>(self);
    if (!pybind11::detail::is_function_record_capsule(cap)) throw std::runtime_error(changed);
    const auto* rec = cap.get_pointer<function_record>();
    if (rec == nullptr || rec->impl == nullptr || rec->next != nullptr || rec->is_constructor ||
        rec->is_new_style_constructor || rec->signature == nullptr || (method && rec->nargs == 0)) {
        throw std::runtime_error(changed);
    }
    return {rec, method};
}

PyObject* call_native(const NativeFunction& f, const char* name, PyObject* const* args, size_t nargs,
                      PyObject* kwnames) {
    try {
        return bind_and_call(f, name, CallArgs{args, nargs, kwnames});
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (abi::__forced_unwind&) {  // the interpreter's exit ends this thread
        throw;
    } catch (...) {
        // pybind11's wrappers throw their own exception when the interpreter
        // could not make an object (no memory), leaving its error pending:
        // that error is the one to report.
        if (!PyErr_Occurred()) set_translated_error();
    }
    return nullptr;
}

std::string text_signature(const NativeFunction& fn) {
    const function_record& f = *fn.record;
    const size_t named = f.nargs - f.has_args - f.has_kwargs;
    const size_t by_position = positional_only(fn);
    std::vector<std::string> parts;
    for (size_t i = 0; i < named; ++i) {
        if (i == f.nargs_pos) parts.push_back(f.has_args ? "*args" : "*");
        const argument_record* r = parameter(f, i);
        std::string part = fn.method && i == 0 ? "self"
                           : r && r->name      ? r->name
                                               : "arg" + std::to_string(i - (fn.method ? 1 : 0));
        if (r && r->descr) part += std::string("=") + r->descr;
        parts.push_back(std::move(part));
        if (i + 1 == by_position) parts.push_back("/");
    }
    if (f.has_args && named == f.nargs_pos) parts.push_back("*args");
    if (f.has_kwargs) parts.push_back("**kwargs");
    std::string text = "(";
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    return text + ")";
}

}  // namespace korvo::bind
