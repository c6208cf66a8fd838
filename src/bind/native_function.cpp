/*
 * Turns the py::arg, py::arg_v and py::kw_only annotations given at registration into the
 * Parameters table that call_native binds calls against, and renders that table as the signature
 * text a builtin carries. Annotations collects the named parameters in order and notes where
 * keyword-only ones begin. parameters() then puts self first for a method and fixes where the
 * positional-only and keyword-only parameters end.
 */
#include "native_function.hpp"

#include <stdexcept>

#include "errors.hpp"
#include "text.hpp"

namespace korvo::bind {

namespace detail {

namespace {

// Interned so that parameter_of in native_calls.cpp can usually match a keyword by pointer before
// comparing text.
py::object interned(const char* name) {
    return py::reinterpret_steal<py::object>(checked(PyUnicode_InternFromString(name)));
}

Parameter unnamed(const std::string& text) { return {py::object(), py::object(), text}; }

}  // namespace

void Annotations::add(const py::arg& a) {
    const std::string name = a.name ? a.name : "";
    given_.push_back({interned(name.c_str()), py::object(), name});
}

void Annotations::add(const py::arg_v& a) {
    if (!a.value) throw std::invalid_argument(std::string("no default value for parameter ") + a.name);
    const std::string name = a.name ? a.name : "";
    const std::string shown = a.descr ? std::string(a.descr) : text_of(py::repr(a.value));
    // The text keeps "name=default" so that shown_name can cut the name back out at the '='.
    given_.push_back({interned(name.c_str()), a.value, name + "=" + shown});
}

void Annotations::add(const py::kw_only&) { keyword_only_ = given_.size(); }

Parameters Annotations::parameters(FunctionKind kind, std::size_t singles, bool var_args, bool var_kwargs) const {
    Parameters p;
    p.var_args = var_args;
    p.var_kwargs = var_kwargs;
    const std::size_t first = kind == FunctionKind::method ? 1 : 0;
    if (first) p.named.push_back({interned("self"), py::object(), "self"});
    // Without names, every parameter after self is positional-only and numbered from zero: a
    // method of three singles gets self, arg0, arg1, and by_position is 3.
    if (given_.empty()) {
        // no names given: every parameter by position, named as pybind11 names them
        for (std::size_t i = first; i < singles; ++i) p.named.push_back(unnamed("arg" + std::to_string(i - first)));
        p.by_position = p.named.size();
    } else {
        p.named.insert(p.named.end(), given_.begin(), given_.end());
        p.by_position = first;
    }
    // keyword_only_ counts given names only, so self shifts it by one: for (self, a, *, b) it is 1
    // + 1 = 2.
    p.keyword_only = keyword_only_ ? first + *keyword_only_ : p.named.size();
    return p;
}

}  // namespace detail

// "(self, /, file=None)": the parameters in order, "/" after the
// positional-only ones, "*" or "*args" before the keyword-only ones.
std::string NativeFunction::text_signature() const {
    const Parameters& p = parameters;
    std::string text = "(";
    auto put = [&](const std::string& item) { text += (text.size() > 1 ? ", " : "") + item; };
    // Example: a method with file=None and nothing keyword-only has by_position 1 and keyword_only
    // 2, giving "(self, /, file=None)".
    for (std::size_t i = 0; i < p.named.size(); ++i) {
        if (i == p.keyword_only) put(p.var_args ? "*args" : "*");
        put(p.named[i].text);
        if (i + 1 == p.by_position) put("/");
    }
    if (p.var_args && p.keyword_only == p.named.size()) put("*args");
    if (p.var_kwargs) put("**kwargs");
    return text + ")";
}

}  // namespace korvo::bind
