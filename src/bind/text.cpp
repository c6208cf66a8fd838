/*
 * Converts between Python str and UTF-8 std::string, backslash-escaping what either side cannot
 * hold so neither direction fails on text.
 */
#include "text.hpp"

namespace korvo::bind {

std::string text_of(py::handle text) {
    PyObject* raw = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace");
    if (!raw) throw py::error_already_set();
    // Owning the bytes releases them on return, after the string below copies their content.
    const auto owned = py::reinterpret_steal<py::bytes>(raw);
    return std::string(PyBytes_AS_STRING(raw), static_cast<std::size_t>(PyBytes_GET_SIZE(raw)));
}

PyObject* new_str(std::string_view text) noexcept {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "backslashreplace");
}

py::str str_of(std::string_view text) {
    PyObject* made = new_str(text);
    if (!made) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(made);
}

}  // namespace korvo::bind
