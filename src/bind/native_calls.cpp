#include "native_calls.hpp"

#include <cxxabi.h>

#include <string>
#include <vector>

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

// Why a call does not bind, in the order Python tests it: the keywords
// first, then the count of positionals, then the parameters left without a
// value.
enum class Fault { none, keyword_not_taken, given_twice, too_many_positionals, missing };

// The values of one call's parameters in order (borrowed), with the *args
// tuple and the **kwargs dict it made.
class Bound {
public:
    explicit Bound(const Parameters& p) : p_(p) {
        for (size_t i = 0; i < p.count(); ++i) values_[i] = nullptr;
    }
    PyObject* const* values() const { return values_; }
    // The named parameters with a value of the call (the refusal reads them).
    bool has_value(size_t i) const { return values_[i] != nullptr; }

    // Binds `a`; the fault when it does not bind, and `at` the keyword it
    // lies in (keyword_not_taken, given_twice). A failed allocation throws.
    Fault bind(const CallArgs& a, size_t& at) {
        const size_t named = p_.named.size();
        const size_t given = a.positional < p_.keyword_only ? a.positional : p_.keyword_only;
        for (size_t i = 0; i < given; ++i) values_[i] = a.values[i];
        if (p_.var_kwargs) extra_keywords_ = py::reinterpret_steal<py::object>(detail::checked(PyDict_New()));
        for (size_t k = 0; k < a.keywords(); ++k) {
            const size_t i = parameter_of(p_, a.keyword_name(k));
            at = k;
            if (i < named) {
                if (values_[i]) return Fault::given_twice;
                values_[i] = a.keyword_value(k);
            } else if (!p_.var_kwargs) {
                return Fault::keyword_not_taken;
            } else if (PyDict_SetItem(extra_keywords_.ptr(), a.keyword_name(k), a.keyword_value(k)) != 0) {
                throw_error();
            }
        }
        if (a.positional > given && !p_.var_args) return Fault::too_many_positionals;
        for (size_t i = 0; i < named; ++i) {
            if (!values_[i]) values_[i] = p_.named[i].default_value.ptr();
            if (!values_[i]) return Fault::missing;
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
        return Fault::none;
    }

private:
    const Parameters& p_;
    PyObject* values_[kMaxParameters];
    py::object extra_positionals_, extra_keywords_;
};

// 'name' as Python quotes a parameter in a refusal.
std::string quoted(const std::string& name) { return "'" + name + "'"; }

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": names as Python lists them.
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) text += names.size() == 2 ? " and " : i + 1 == names.size() ? ", and " : ", ";
        text += quoted(names[i]);
    }
    return text;
}

std::string plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// The name of a parameter as a refusal shows it ("arg0" for one without a name).
std::string shown_name(const Parameter& p) { return p.text.substr(0, p.text.find('=')); }

// "missing 1 required positional argument: 'file'", as Python words it: the
// positional parameters left without a value, or else the keyword-only ones.
std::string missing(const Parameters& p, const Bound& bound) {
    std::vector<std::string> positional, keyword_only;
    for (size_t i = 0; i < p.named.size(); ++i) {
        if (bound.has_value(i) || p.named[i].default_value) continue;
        (i < p.keyword_only ? positional : keyword_only).push_back(shown_name(p.named[i]));
    }
    const bool by_position = !positional.empty();
    const auto& names = by_position ? positional : keyword_only;
    return "missing " + std::to_string(names.size()) + " required " + (by_position ? "positional" : "keyword-only") +
           " argument" + (names.size() == 1 ? "" : "s") + ": " + listed(names);
}

// "takes from 1 to 2 positional arguments but 3 were given", as Python words it.
std::string too_many(const Parameters& p, const Bound& bound, size_t given) {
    const size_t takes = p.keyword_only;
    size_t defaults = 0, keyword_only_given = 0;
    for (size_t i = 0; i < p.named.size(); ++i) {
        if (i < takes && p.named[i].default_value) ++defaults;
        if (i >= takes && bound.has_value(i)) ++keyword_only_given;
    }
    std::string text = "takes ";
    text += defaults ? "from " + std::to_string(takes - defaults) + " to " + std::to_string(takes) : std::to_string(takes);
    text += std::string(" positional argument") + (defaults || takes != 1 ? "s" : "") + " but " + std::to_string(given);
    if (keyword_only_given) {
        text += std::string(" positional argument") + (given == 1 ? "" : "s") + " (and " +
                plural(keyword_only_given, "keyword-only argument") + ")";
    }
    return text + (given == 1 && !keyword_only_given ? " was given" : " were given");
}

// "got an unexpected keyword argument 'fil'", or, for keywords that name
// parameters taken by position only, Python's words for those.
std::string keyword_not_taken(const Parameters& p, const CallArgs& a, size_t k) {
    std::vector<std::string> by_position;
    for (size_t j = 0; j < a.keywords(); ++j) {
        for (size_t i = 0; i < p.by_position; ++i) {
            const std::string name = shown_name(p.named[i]);
            if (PyUnicode_CompareWithASCIIString(a.keyword_name(j), name.c_str()) == 0) by_position.push_back(name);
        }
    }
    if (by_position.empty()) return "got an unexpected keyword argument " + quoted(text_of(a.keyword_name(k)));
    std::string names;
    for (const auto& name : by_position) names += (names.empty() ? "" : ", ") + name;
    return "got some positional-only arguments passed as keyword arguments: " + quoted(names);
}

// The interpreter's TypeError for a call that does not bind, naming the
// function and what is wrong; no value of the call is shown. Throws when
// there is no memory for it.
PyObject* refuse_arguments(const NativeFunction& f, const CallArgs& a, const Bound& bound, Fault fault, size_t at) {
    std::string why;
    switch (fault) {
    case Fault::keyword_not_taken: why = keyword_not_taken(f.parameters, a, at); break;
    case Fault::given_twice: why = "got multiple values for argument " + quoted(text_of(a.keyword_name(at))); break;
    case Fault::too_many_positionals: why = too_many(f.parameters, bound, a.positional); break;
    case Fault::missing: why = missing(f.parameters, bound); break;
    case Fault::none: break;
    }
    set_error(PyExc_TypeError, f.qualname() + "() " + why);
    return nullptr;
}

}  // namespace

PyObject* call_native(const NativeFunction& f, PyObject* const* args, size_t nargs, PyObject* kwnames) {
    const CallArgs a{args, nargs, kwnames};
    try {
        CallScope scope;
        Bound bound(f.parameters);
        size_t at = 0;
        const Fault fault = bound.bind(a, at);
        if (fault != Fault::none) return refuse_arguments(f, a, bound, fault, at);
        return f.invoke(bound.values());
    } catch (abi::__forced_unwind&) {  // the interpreter's exit ends this thread
        throw;
    } catch (...) {
        set_error_of_current_exception();
    }
    return nullptr;
}

}  // namespace korvo::bind
