#include "errors.hpp"

#include <algorithm>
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

namespace detail {

std::string with_repr_fields(const char* format, std::size_t count, std::vector<std::size_t>& reprs) {
    const std::string in = format;
    std::string out;
    std::size_t next = 0;  // the argument of the next field without a number
    for (std::size_t i = 0; i < in.size();) {
        if ((in[i] == '{' || in[i] == '}') && i + 1 < in.size() && in[i + 1] == in[i]) {  // "{{", "}}"
            out.append(in, i, 2);
            i += 2;
            continue;
        }
        if (in[i] != '{') {
            out += in[i++];
            continue;
        }
        const std::size_t end = in.find_first_of("{}", i + 1);
        if (end == std::string::npos || in[end] != '}') {
            reprs.clear();
            return in;
        }
        const std::string field = in.substr(i + 1, end - i - 1);
        const std::size_t name_end = std::min(field.find_first_of("!:"), field.size());
        const std::size_t head_end = std::min(field.find_first_of(".["), name_end);
        const std::string head = field.substr(0, head_end);
        if (head.find_first_not_of("0123456789") != std::string::npos) {  // a keyword's field: none is given
            out += field.empty() ? "{}" : "{" + field + "}";
            i = end + 1;
            continue;
        }
        const std::size_t index = head.empty() ? next++ : std::stoul(head);
        std::string rest = field.substr(head_end);
        if (head_end == name_end && rest.compare(0, 2, "!r") == 0) {
            reprs.push_back(index);
            out += "{" + std::to_string(count + reprs.size() - 1) + rest.substr(2) + "}";
        } else {
            out += "{" + std::to_string(index) + rest + "}";
        }
        i = end + 1;
    }
    return out;
}

}  // namespace detail

py::str short_repr(py::handle value) {
    auto text = py::reinterpret_steal<py::object>(detail::checked(PyObject_Repr(value.ptr())));
    const Py_ssize_t length = PyUnicode_GetLength(text.ptr());
    if (length <= kShownRepr) return py::reinterpret_steal<py::str>(text.release());
    auto kept = py::reinterpret_steal<py::object>(detail::checked(PyUnicode_Substring(text.ptr(), 0, kShownRepr)));
    auto mark = py::reinterpret_steal<py::object>(detail::checked(PyUnicode_FromString("...")));
    return py::reinterpret_steal<py::str>(detail::checked(PyUnicode_Concat(kept.ptr(), mark.ptr())));
}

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
    } catch (const std::bad_alloc&) {  // whatever error was pending when memory ran out
        PyErr_Clear();
        PyErr_NoMemory();
    } catch (...) {
        if (PyErr_Occurred()) return;
        try {
            throw;
        } catch (const py::builtin_exception& e) {
            e.set_error();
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
