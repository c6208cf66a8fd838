#include "native_calls.hpp"

#include <cxxabi.h>

#include <string>

#include "errors.hpp"
#include "exit_barrier.hpp"
#include "text.hpp"

namespace korvo::bind {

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
};

// The index of the named parameter that keyword `name` gives, or
// p.named.size(); positional-only parameters take no keyword. Allocates
// nothing: names are compared as interned str first.
size_t parameter_of(const Parameters& p, PyObject* name) {
    for (size_t i = p.by_position; i < p.named.size(); ++i) {
        if (p.named[i].name.ptr() == name) return i;
    }
    for (size_t i = p.by_position; i < p.named.size(); ++i) {
        if (PyUnicode_Compare(p.named[i].name.ptr(), name) == 0) return i;
    }
    PyErr_Clear();  // only a str that is no str fails to compare
    return p.named.size();
}

// The values of one call's parameters in order (borrowed), with the *args
// tuple and the **kwargs dict it made.
class Bound {
public:
    explicit Bound(const Parameters& p) : p_(p) {
        for (size_t i = 0; i < p.count(); ++i) values_[i] = nullptr;
    }
    PyObject* const* values() const { return values_; }

    // Binds `a`; false when it does not bind (too many or too few, a
    // keyword given twice or not taken). A failed allocation throws.
    bool bind(const CallArgs& a) {
        const size_t named = p_.named.size();
        const size_t given = a.positional < p_.keyword_only ? a.positional : p_.keyword_only;
        if (a.positional > given && !p_.var_args) return false;
        for (size_t i = 0; i < given; ++i) values_[i] = a.values[i];
        if (p_.var_kwargs) extra_keywords_ = py::reinterpret_steal<py::object>(detail::checked(PyDict_New()));
        for (size_t k = 0; k < a.keywords(); ++k) {
            const size_t i = parameter_of(p_, a.keyword_name(k));
            if (i < named) {
                if (values_[i]) return false;  // given twice
                values_[i] = a.keyword_value(k);
            } else if (!p_.var_kwargs ||
                       PyDict_SetItem(extra_keywords_.ptr(), a.keyword_name(k), a.keyword_value(k)) != 0) {
                if (PyErr_Occurred()) throw_error();
                return false;  // a keyword it does not take
            }
        }
        for (size_t i = 0; i < named; ++i) {
            if (!values_[i]) values_[i] = p_.named[i].default_value.ptr();
            if (!values_[i]) return false;  // a required one is missing
        }
        size_t next = named;
        if (p_.var_args) {
            const size_t extra = a.positional - given;
            PyObject* rest = detail::checked(PyTuple_New(static_cast<Py_ssize_t>(extra)));
            extra_positionals_ = py::reinterpret_steal<py::object>(rest);
            for (size_t j = 0; j < extra; ++j) {
                Py_INCREF(a.values[given + j]);
                PyTuple_SET_ITEM(rest, static_cast<Py_ssize_t>(j), a.values[given + j]);
            }
            values_[next++] = rest;
        }
        if (p_.var_kwargs) values_[next] = extra_keywords_.ptr();
        return true;
    }

private:
    const Parameters& p_;
    PyObject* values_[kMaxParameters];
    py::object extra_positionals_, extra_keywords_;
};

// repr(value) as the refusal of a call shows it: a repr that raises is
// shown as pybind11 shows it, but no memory for it is no refusal: it throws.
std::string repr_text(PyObject* value) {
    PyObject* text = PyObject_Repr(value);
    if (!text) {
        if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw_error();
        PyErr_Clear();
        return "<repr raised Error>";
    }
    return text_of(py::reinterpret_steal<py::str>(text));
}

// pybind11's TypeError for a call no overload takes. Throws when there is no
// memory for it.
PyObject* refuse_arguments(const NativeFunction& f, const CallArgs& a) {
    std::string message = f.name +
                          "(): incompatible function arguments. The following argument types are "
                          "supported:\n    1. " +
                          f.typed_signature() + "\n\nInvoked with: ";
    for (size_t i = 0; i < a.positional; ++i) message += (i ? ", " : "") + repr_text(a.values[i]);
    for (size_t k = 0; k < a.keywords(); ++k) {
        message += k ? ", " : a.positional ? "; kwargs: " : "kwargs: ";
        message += text_of(a.keyword_name(k)) + "=" + repr_text(a.keyword_value(k));
    }
    set_error(PyExc_TypeError, message);
    return nullptr;
}

}  // namespace

PyObject* call_native(const NativeFunction& f, PyObject* const* args, size_t nargs, PyObject* kwnames) {
    const CallArgs a{args, nargs, kwnames};
    try {
        CallScope scope;
        Bound bound(f.parameters);
        if (!bound.bind(a)) return refuse_arguments(f, a);
        return f.invoke(bound.values());
    } catch (abi::__forced_unwind&) {  // the interpreter's exit ends this thread
        throw;
    } catch (...) {
        set_error_of_current_exception();
    }
    return nullptr;
}

}  // namespace korvo::bind
