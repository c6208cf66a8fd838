// A C++ function as the modules offer it to Python: its parameters as its
// registration gave them (py::arg names, py::arg_v defaults, py::kw_only),
// its names and docstring, and the call of the C++ callable itself with one
// Python object per parameter.
//
// Every parameter of such a function is a Python object (py::object or
// py::handle, then py::args and py::kwargs, in that order), so a call
// converts nothing and no pybind11 dispatcher is entered: the call's
// arguments are bound to the parameters by native_calls.hpp and handed over
// by position. A result is converted with pybind11's py::cast.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "named_methods.hpp"  // detail::types

namespace korvo::bind {

namespace py = pybind11;

// A method takes its instance first, as `self`, by position only.
enum class FunctionKind { method, plain };

// The most parameters a function may have (a call binds them on the stack).
constexpr std::size_t kMaxParameters = 32;

struct Parameter {
    py::object name;           // an interned str; null for a parameter without a name
    py::object default_value;  // null when the parameter is required
    std::string text;          // as __text_signature__ shows it: "self", "file=None", "arg0"
};

struct Parameters {
    std::vector<Parameter> named;  // all but *args and **kwargs, in order
    std::size_t by_position = 0;   // named[:by_position] are taken by position only
    std::size_t keyword_only = 0;  // named[keyword_only:] are taken by keyword only
    bool var_args = false;
    bool var_kwargs = false;

    std::size_t count() const { return named.size() + var_args + var_kwargs; }
};

class NativeFunction {
public:
    explicit NativeFunction(Parameters parameters) : parameters(std::move(parameters)) {}
    virtual ~NativeFunction() = default;
    NativeFunction(const NativeFunction&) = delete;
    NativeFunction& operator=(const NativeFunction&) = delete;

    // Its names where it is placed in Python (module_functions.hpp's `placed`).
    std::string name;    // __name__
    std::string module;  // __module__
    std::string owner;   // the class of a method, read for the descriptor's __qualname__; empty otherwise
    // __qualname__ as the descriptor shows it: "Class.name" for a method.
    std::string qualname() const { return owner.empty() ? name : owner + "." + name; }
    std::optional<std::string> doc;
    const Parameters parameters;

    // Calls the C++ callable with `values`, one borrowed reference per
    // parameter (the *args tuple and the **kwargs dict last): a new
    // reference, or null with the Python error set. May throw.
    virtual PyObject* invoke(PyObject* const* values) const = 0;

    // "(self, /, file=None)": `self` and parameters without a name are
    // positional-only, as calls bind them.
    std::string text_signature() const;
};

namespace detail {

template <class F>
struct callable_of : callable_of<decltype(&F::operator())> {};
template <class R, class... A>
struct callable_of<R (*)(A...)> {
    using result = R;
    using parameters = types<A...>;
};
template <class C, class R, class... A>
struct callable_of<R (C::*)(A...) const> : callable_of<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_of<R (C::*)(A...)> : callable_of<R (*)(A...)> {};
template <class R, class... A>
struct callable_of<R (*)(A...) noexcept> : callable_of<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_of<R (C::*)(A...) const noexcept> : callable_of<R (*)(A...)> {};

template <class T>
constexpr bool always_false = false;

template <class A>
using bare = std::remove_cv_t<std::remove_reference_t<A>>;

template <class A>
constexpr bool is_single = std::is_same_v<bare<A>, py::object> || std::is_same_v<bare<A>, py::handle>;
template <class A>
constexpr bool is_var_args = std::is_same_v<bare<A>, py::args>;
template <class A>
constexpr bool is_var_kwargs = std::is_same_v<bare<A>, py::kwargs>;

// The argument for parameter type A from a borrowed reference.
template <class A>
auto parameter_value(PyObject* value) {
    if constexpr (std::is_same_v<bare<A>, py::handle>) {
        return py::handle(value);
    } else if constexpr (is_single<A> || is_var_args<A> || is_var_kwargs<A>) {
        return py::reinterpret_borrow<bare<A>>(value);
    } else {
        static_assert(always_false<A>,
                      "a function of the modules takes Python objects only: py::object or "
                      "py::handle parameters, then py::args, then py::kwargs");
    }
}

// The result as a new reference (null with the Python error set).
template <class R>
PyObject* result_object(R&& result) {
    using T = bare<R>;
    PyObject* made;
    if constexpr (std::is_same_v<T, py::handle>) {
        made = result.ptr();
        Py_XINCREF(made);
    } else if constexpr (std::is_base_of_v<py::object, T>) {
        made = py::object(std::forward<R>(result)).release().ptr();
    } else {
        made = py::cast(std::forward<R>(result)).release().ptr();
    }
    if (!made && !PyErr_Occurred()) {
        set_error(PyExc_TypeError, "Unable to convert function return value to a Python type!");
    }
    return made;
}

template <class R, class F, class... A, std::size_t... I>
PyObject* invoke_with(F& f, PyObject* const* values, types<A...>, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        f(parameter_value<A>(values[I])...);
        Py_RETURN_NONE;
    } else {
        return result_object(f(parameter_value<A>(values[I])...));
    }
}

// The parameter kinds in order: single ones, then at most one py::args,
// then at most one py::kwargs.
template <class... A>
struct parameter_kinds {
    static constexpr std::size_t singles = (0 + ... + std::size_t(is_single<A>));
    static constexpr bool var_args = (false || ... || is_var_args<A>);
    static constexpr bool var_kwargs = (false || ... || is_var_kwargs<A>);
    static constexpr bool in_order() {
        int stage = 0;  // 0: single ones, 1: after *args, 2: after **kwargs
        bool ordered = true;
        ((ordered = ordered && (is_single<A> ? stage == 0 : is_var_args<A> ? stage++ == 0 : stage++ < 2)), ...);
        return ordered;
    }
};

template <class T>
struct type_count;
template <class... A>
struct type_count<types<A...>> : std::integral_constant<std::size_t, sizeof...(A)> {};

template <class F>
class NativeFunctionOf final : public NativeFunction {
    using Traits = callable_of<F>;

public:
    NativeFunctionOf(Parameters parameters, F f)
        : NativeFunction(std::move(parameters)), f_(std::move(f)) {}

    PyObject* invoke(PyObject* const* values) const override {
        using Params = typename Traits::parameters;
        return invoke_with<typename Traits::result>(f_, values, Params{},
                                                    std::make_index_sequence<type_count<Params>::value>());
    }

private:
    mutable F f_;
};

// What a registration's extras say beyond the C++ callable: names and
// defaults (py::arg, py::arg_v), where keyword-only parameters begin
// (py::kw_only) and the docstring (py::doc or a C string).
class Annotations {
public:
    void add(const py::arg& a);
    void add(const py::arg_v& a);
    void add(const py::kw_only&);
    void add(const py::doc& d) { doc = d.value; }
    void add(const char* d) { doc = d; }

    // The parameters of a function with `singles` single parameters (the
    // instance first, for a method) and the given variadic ones.
    Parameters parameters(FunctionKind kind, std::size_t singles, bool var_args, bool var_kwargs) const;

    const char* doc = nullptr;

private:
    std::vector<Parameter> given_;
    std::optional<std::size_t> keyword_only_;
};

template <class T>
constexpr bool is_name_annotation = std::is_same_v<T, py::arg> || std::is_same_v<T, py::arg_v>;

template <FunctionKind Kind, class F, class... A, class... Extra>
std::unique_ptr<NativeFunction> make_native_function(F f, types<A...>, const Extra&... extra) {
    using K = parameter_kinds<A...>;
    static_assert(K::in_order(), "parameters are Python objects, then py::args, then py::kwargs");
    static_assert(sizeof...(A) <= kMaxParameters, "too many parameters");
    constexpr std::size_t names = (0 + ... + std::size_t(is_name_annotation<std::decay_t<Extra>>));
    static_assert(names == 0 || names + (Kind == FunctionKind::method ? 1 : 0) == K::singles,
                  "one py::arg per parameter (after self), or none");
    Annotations annotations;
    (annotations.add(extra), ...);
    auto made = std::make_unique<NativeFunctionOf<F>>(
        annotations.parameters(Kind, K::singles, K::var_args, K::var_kwargs), std::move(f));
    if (annotations.doc) made->doc = annotations.doc;
    return made;
}

}  // namespace detail

// The function of C++ callable `f` (a function pointer or a lambda with
// explicit parameter types) as a `Kind`, annotated by `extra`; its names
// are filled in by whoever places it in Python (method_type.hpp).
template <FunctionKind Kind, class F, class... Extra>
std::unique_ptr<NativeFunction> native_function(F f, const Extra&... extra) {
    return detail::make_native_function<Kind>(std::move(f), typename detail::callable_of<F>::parameters{}, extra...);
}

}  // namespace korvo::bind
