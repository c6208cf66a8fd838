// Module initialisation for a deliverable that is loaded under two names
// (korvo_plugins.ravodov.point and, through the plug-in directory,
// ravodov.point): the interpreter then initialises the same shared library
// twice. PYBIND11_MODULE keeps one static module definition that the second
// initialisation overwrites in place, which the interpreter's finalisation
// later trips over (an abort at exit). Here every initialisation gets its own
// definition, kept for the life of the process as the interpreter requires.
// A failing import ends the initialisation with that very error (a missing
// module stays a ModuleNotFoundError naming it), not pybind11's wrapping
// ImportError("initialization failed").
//
// `KORVO_MODULE(name, g, doc) { ... }` sets the module's docstring, joins the
// process's exit barrier (exit_barrier.hpp) and runs the body with `g`, the
// module's Globals. The body is a function of namespace korvo::bind, so py,
// Globals and ClassBuilder need no qualification there.
//
// PYBIND11_PLUGIN_IMPL and the module_def handling are pybind11 internals,
// as are the function records native_calls.cpp binds calls to (and the
// exception translators it applies) and the numpy type object arrays.hpp
// compares with: CMakeLists.txt accepts only the pybind11 versions they were
// checked with (2.10), and a module whose pybind11 keeps its functions
// otherwise fails its import with a clear message.
#pragma once

#include <pybind11/pybind11.h>

#include "exit_barrier.hpp"
#include "globals.hpp"
#include "pyclass.hpp"

static_assert(PYBIND11_VERSION_MAJOR == 2 && PYBIND11_VERSION_MINOR == 10,
              "korvo_plugins uses pybind11 internals checked with pybind11 2.10");

#define KORVO_MODULE(name, globals, docstring)                                                        \
    namespace korvo::bind {                                                                           \
    static void PYBIND11_CONCAT(korvo_init_, name)(const Globals&);                                   \
    }                                                                                                 \
    PYBIND11_PLUGIN_IMPL(name) {                                                                      \
        PYBIND11_CHECK_PYTHON_VERSION                                                                 \
        PYBIND11_ENSURE_INTERNALS_READY                                                               \
        auto m = ::pybind11::module_::create_extension_module(PYBIND11_TOSTRING(name), nullptr,       \
                                                              new ::pybind11::module_::module_def()); \
        try {                                                                                         \
            m.doc() = (docstring);                                                                    \
            ::korvo::bind::install_exit_barrier();                                                    \
            ::korvo::bind::PYBIND11_CONCAT(korvo_init_, name)(::korvo::bind::Globals(m));             \
            return m.ptr();                                                                           \
        } catch (::pybind11::error_already_set & e) {                                                 \
            e.restore();                                                                              \
            return nullptr;                                                                           \
        } catch (const std::exception& e) {                                                           \
            PyErr_SetString(PyExc_ImportError, e.what());                                             \
            return nullptr;                                                                           \
        }                                                                                             \
    }                                                                                                 \
    void korvo::bind::PYBIND11_CONCAT(korvo_init_, name)(const Globals&(globals))
