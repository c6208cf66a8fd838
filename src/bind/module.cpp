#include "module.hpp"

#include <cxxabi.h>

#include <cctype>
#include <new>
#include <string>

#include "errors.hpp"
#include "exit_barrier.hpp"

namespace korvo::bind {

namespace {

// The interpreter the module was built for (major.minor) is the one loading it.
bool built_for_this_interpreter() {
    const std::string built = std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION);
    const std::string running = Py_GetVersion();
    return running.compare(0, built.size(), built) == 0 &&
           (running.size() == built.size() || !std::isdigit(static_cast<unsigned char>(running[built.size()])));
}

// Inside a catch handler: the import error of the exception being handled.
void set_start_error(const char* name) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        set_error(PyExc_ImportError, e.what());
    } catch (...) {
        PyErr_Format(PyExc_ImportError, "module %s failed to start: an unknown C++ exception", name);
    }
}

}  // namespace

PyObject* init_module(const char* name, const char* doc, void (*body)(const Globals&)) {
    try {
        if (!built_for_this_interpreter()) {
            PyErr_Format(PyExc_ImportError,
                         "Python version mismatch: module was compiled for Python %d.%d, "
                         "but the interpreter version is incompatible: %s.",
                         PY_MAJOR_VERSION, PY_MINOR_VERSION, Py_GetVersion());
            return nullptr;
        }
        // One definition per initialisation, never freed: the interpreter keeps it.
        auto* def =
            new PyModuleDef{PyModuleDef_HEAD_INIT, name, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
        PyObject* made = PyModule_Create(def);
        if (!made) return nullptr;
        auto m = py::reinterpret_steal<py::module_>(made);
        m.doc() = doc;
        install_exit_barrier();
        body(Globals(m));
        return m.release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (abi::__forced_unwind&) {  // the interpreter's exit ends this thread
        throw;
    } catch (...) {
        // a failure of the glue's own; one the interpreter left pending (no memory) is the one to report
        if (!PyErr_Occurred()) set_start_error(name);
    }
    return nullptr;
}

}  // namespace korvo::bind
