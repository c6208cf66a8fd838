#include "errors.hpp"

#include <cstring>
#include <new>
#include <stdexcept>

namespace korvo::bind {

namespace py = pybind11;

namespace {

// The pending error made into its exception object (a failure to make it
// leaves the interpreter's MemoryError, itself made, in its place).
void normalize_pending_error() {
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    if (trace && value) PyException_SetTraceback(value, trace);
    PyErr_Restore(type, value, trace);
}

// Whether `e` is pybind11's report that the exception object of a pending
// error could not be made for want of memory: pybind11 (on Python 3.11)
// drops the error and throws that report, with this text, in its place.
bool lost_to_no_memory(const std::runtime_error& e) {
    const char* text = e.what();
    return std::strstr(text, "MISMATCH of original and normalized active exception types") != nullptr &&
           std::strstr(text, "REPLACED BY MemoryError") != nullptr;
}

}  // namespace

void set_error(PyObject* type, const char* message) {
    PyObject* text = new_str(message);
    if (!text) return;  // the MemoryError is the error
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

void throw_error() {
    normalize_pending_error();
    throw py::error_already_set();
}

// pybind11's table of C++ exceptions and the Python errors they become.
void set_error_of_current_exception() {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (...) {
        if (PyErr_Occurred()) return;
        try {
            throw;
        } catch (const py::builtin_exception& e) {
            e.set_error();
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const std::domain_error& e) {
            set_error(PyExc_ValueError, e.what());
        } catch (const std::invalid_argument& e) {
            set_error(PyExc_ValueError, e.what());
        } catch (const std::length_error& e) {
            set_error(PyExc_ValueError, e.what());
        } catch (const std::out_of_range& e) {
            set_error(PyExc_IndexError, e.what());
        } catch (const std::range_error& e) {
            set_error(PyExc_ValueError, e.what());
        } catch (const std::overflow_error& e) {
            set_error(PyExc_OverflowError, e.what());
        } catch (const std::runtime_error& e) {
            if (lost_to_no_memory(e)) {
                PyErr_NoMemory();
            } else {
                set_error(PyExc_RuntimeError, e.what());
            }
        } catch (const std::exception& e) {
            set_error(PyExc_RuntimeError, e.what());
        } catch (...) {
            set_error(PyExc_RuntimeError, "Caught an unknown exception!");
        }
    }
}

}  // namespace korvo::bind
