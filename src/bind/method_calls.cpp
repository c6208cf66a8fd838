#include "method_calls.hpp"

#include <cxxabi.h>

#include <cstring>
#include <optional>
#include <string>

#include "errors.hpp"

namespace korvo::bind {

namespace py = pybind11;
using pybind11::detail::function_call;
using pybind11::detail::function_record;

namespace {

py::object attribute(py::handle obj, const char* name) {
    return py::reinterpret_steal<py::object>(detail::checked(PyObject_GetAttrString(obj.ptr(), name)));
}

// The record of the one C++ function behind `method` when it is a method
// bound the way ClassBuilder registers them (functools.partial of a pybind11
// function, nothing else bound), else null.
const function_record* registered_function(py::handle method) {
    if (!PyMethod_Check(method.ptr())) return nullptr;
    py::handle fn = PyMethod_GET_FUNCTION(method.ptr());
    if (std::strcmp(Py_TYPE(fn.ptr())->tp_name, "functools.partial") != 0) return nullptr;  // not a subclass
    const py::object args = attribute(fn, "args"), keywords = attribute(fn, "keywords");
    if (py::len(args) != 0 || py::len(keywords) != 0) return nullptr;
    const py::object func = attribute(fn, "func");
    if (!PyCFunction_Check(func.ptr())) return nullptr;
    PyObject* self = PyCFunction_GET_SELF(func.ptr());
    if (self == nullptr || !PyCapsule_CheckExact(self)) return nullptr;
    const auto cap = py::reinterpret_borrow<py::capsule>(self);
    if (!pybind11::detail::is_function_record_capsule(cap)) return nullptr;
    const auto* rec = cap.get_pointer<function_record>();
    // one overload of a plain function: what ClassBuilder makes
    if (rec == nullptr || rec->next != nullptr || rec->is_constructor || rec->is_new_style_constructor ||
        rec->has_args) {
        return nullptr;
    }
    return rec;
}

// The value of keyword `name` in `kwargs`, or a null handle.
py::handle keyword(const py::dict& kwargs, const char* name) {
    const py::str key(name);
    PyObject* value = PyDict_GetItemWithError(kwargs.ptr(), key.ptr());
    if (value == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return value;
}

// A Python error for the C++ exception being handled, as the dispatcher sets it.
[[noreturn]] void raise_translated() {
    namespace pd = pybind11::detail;
    if (!pd::apply_exception_translators(pd::get_local_internals().registered_exception_translators) &&
        !pd::apply_exception_translators(pd::get_internals().registered_exception_translators)) {
        PyErr_SetString(PyExc_SystemError, "Exception escaped from default exception translator!");
    }
    throw py::error_already_set();
}

// `f(self, *args, **kwargs)` with the arguments bound as pybind11's
// dispatcher binds them (positional, then keywords by name, then defaults),
// without copying the keywords; nothing when they do not bind or convert,
// so that the usual call reports it.
std::optional<py::object> call_directly(const function_record& f, py::handle self, const py::tuple& args,
                                        const py::dict& kwargs) {
    const size_t n_in = 1 + args.size();
    const size_t num_args = f.nargs - (f.has_kwargs ? 1 : 0);
    if (n_in > f.nargs_pos || (n_in < f.nargs_pos && f.args.size() < f.nargs_pos)) return std::nullopt;
    const auto record = [&](size_t i) { return i < f.args.size() ? &f.args[i] : nullptr; };

    function_call call(f, self);
    for (size_t i = 0; i < n_in; ++i) {
        const py::handle value = i == 0 ? self : py::handle(args[i - 1]);
        const auto* r = record(i);
        if (r && r->name && keyword(kwargs, r->name)) return std::nullopt;  // given twice
        if (r && !r->none && value.is_none()) return std::nullopt;
        call.args.push_back(value);
        call.args_convert.push_back(r ? r->convert : true);
    }
    size_t consumed = 0;
    for (size_t i = n_in; i < num_args; ++i) {
        const auto* r = record(i);
        if (r == nullptr) return std::nullopt;
        py::handle value = i >= f.nargs_pos_only && r->name ? keyword(kwargs, r->name) : py::handle();
        if (value) {
            ++consumed;
        } else {
            value = r->value;
        }
        if (!value || (!r->none && value.is_none())) return std::nullopt;
        call.args.push_back(value);
        call.args_convert.push_back(r->convert);
    }
    if (consumed < py::len(kwargs)) {
        if (!f.has_kwargs) return std::nullopt;  // a keyword it does not take
    }
    if (f.has_kwargs) {
        py::dict rest = kwargs;
        if (consumed > 0) {
            rest = py::reinterpret_steal<py::dict>(detail::checked(PyDict_Copy(kwargs.ptr())));
            for (size_t i = n_in; i < num_args; ++i) {
                const auto* r = record(i);
                if (i < f.nargs_pos_only || !r->name || !keyword(rest, r->name)) continue;
                if (PyDict_DelItemString(rest.ptr(), r->name) != 0) throw py::error_already_set();
            }
        }
        call.args.push_back(rest);
        call.args_convert.push_back(false);
        call.kwargs_ref = std::move(rest);
    }

    py::handle result;
    try {
        pybind11::detail::loader_life_support life;
        result = f.impl(call);
    } catch (py::error_already_set&) {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const pybind11::reference_cast_error&) {
        return std::nullopt;
    } catch (...) {
        raise_translated();
    }
    if (result.ptr() == PYBIND11_TRY_NEXT_OVERLOAD) return std::nullopt;
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

}  // namespace

py::object call_method(py::handle obj, const char* name, const py::tuple& args, const py::dict& kwargs) {
    const py::object method = attribute(obj, name);
    if (const function_record* f = registered_function(method)) {
        if (auto result = call_directly(*f, PyMethod_GET_SELF(method.ptr()), args, kwargs)) return std::move(*result);
    }
    PyObject* keywords = py::len(kwargs) > 0 ? kwargs.ptr() : nullptr;
    return py::reinterpret_steal<py::object>(detail::checked(PyObject_Call(method.ptr(), args.ptr(), keywords)));
}

}  // namespace korvo::bind
