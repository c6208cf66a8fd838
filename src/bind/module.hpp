// Module initialisation for a deliverable that is loaded under two names
// (korvo_plugins.ravodov.point and, through the plug-in directory,
// ravodov.point): the interpreter then initialises the same shared library
// twice. A single static module definition, as PYBIND11_MODULE keeps one,
// would be overwritten in place by the second initialisation, which the
// interpreter's finalisation later trips over (an abort at exit). Here every
// initialisation gets its own definition, kept for the life of the process
// as the interpreter requires. A failing import ends the initialisation
// with that very error (a missing module stays a ModuleNotFoundError naming
// it), not an ImportError("initialization failed") around it.
//
// `KORVO_MODULE(name, g, doc) { ... }` defines the module's PyInit_<name>,
// which makes the module, sets its docstring, joins the process's exit
// barrier (exit_barrier.hpp) and runs the body with `g`, the module's
// Globals. The body is a function of namespace korvo::bind, so py, Globals
// and ClassBuilder need no qualification there.
#pragma once

#include <pybind11/pybind11.h>

#include "globals.hpp"
#include "pyclass.hpp"

namespace korvo::bind {

// The module `name` made and filled by `body`: a new reference, or null
// with the Python error set.
PyObject* init_module(const char* name, const char* doc, void (*body)(const Globals&));

}  // namespace korvo::bind

#define KORVO_MODULE(name, globals, docstring)                                                    \
    namespace korvo::bind {                                                                       \
    static void korvo_init_##name(const Globals&);                                                \
    }                                                                                             \
    PyMODINIT_FUNC PyInit_##name() {                                                              \
        return ::korvo::bind::init_module(#name, (docstring), &::korvo::bind::korvo_init_##name); \
    }                                                                                             \
    void korvo::bind::korvo_init_##name(const Globals&(globals))
