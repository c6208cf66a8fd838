// Exceptions leaving a handler carry a traceback entry that names it.
//
// PyQt takes a TypeError without a traceback, raised by a slot connected to
// a signal, for an argument-count mismatch and calls the slot again with one
// argument fewer, until none is left. An exception raised in C++ has no
// traceback, so a handler that failed inside would be run again on truncated
// values; with the entry, PyQt reports the error once instead.
#pragma once

#include <cxxabi.h>
#include <pybind11/pybind11.h>

#include <utility>

#include "bind/errors.hpp"
#include "bind/globals.hpp"
#include "bind/named_methods.hpp"
#include "bind/pyclass.hpp"

namespace korvo::bartender {

namespace py = pybind11;

// Adds a frame `function` of the module to the traceback of the Python
// exception being raised.
void add_traceback_entry(const bind::Globals& g, const char* function);

namespace detail {
template <class F, class R, class... A>
auto with_traceback(const bind::Globals& g, const char* name, F f, R (F::*)(A...) const) {
    return [g, name, f](A... a) -> R {
        try {
            return f(std::forward<A>(a)...);
        } catch (abi::__forced_unwind&) {  // the interpreter's exit ends this thread
            throw;
        } catch (...) {
            bind::set_error_of_current_exception();
        }
        add_traceback_entry(g, name);
        throw py::error_already_set();
    };
}
}  // namespace detail

// `f` (a lambda with explicit parameter types) with the same signature,
// its Python exceptions marked as raised inside `name`.
template <class F>
auto with_traceback(const bind::Globals& g, const char* name, F f) {
    return detail::with_traceback(g, name, std::move(f), &F::operator());
}

// The same for a named function; bind_front(&f, values...) for one that
// takes fixed values first.
template <class R, class... A>
auto with_traceback(const bind::Globals& g, const char* name, R (*f)(A...)) {
    return with_traceback(g, name, bind::bind_front(f));
}

// Registers the handler `name` as `f` (bind_front(&handler, values...) or
// &handler), its exceptions marked as raised inside `name`.
template <class F, class... Extra>
void def_handler(bind::ClassBuilder& c, const char* name, F f, Extra&&... extra) {
    c.def(name, with_traceback(c.globals(), name, std::move(f)), std::forward<Extra>(extra)...);
}

}  // namespace korvo::bartender
