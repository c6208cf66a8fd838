// Python text as the C++ side keeps names and messages: UTF-8 that never
// fails on what a str holds.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace korvo::bind {

namespace py = pybind11;

// A str as UTF-8 for names and messages, never failing on its text: what
// UTF-8 cannot hold (a lone surrogate) is written as a backslash escape.
std::string text_of(py::handle text);

// The reverse: a new str of UTF-8 text (bytes UTF-8 cannot decode written as
// backslash escapes); null with the MemoryError set when there is no memory
// for it. Throws nothing.
PyObject* new_str(std::string_view text) noexcept;

// new_str as a py::str; no memory for it raises MemoryError.
py::str str_of(std::string_view text);

// str(value) as text_of gives it.
inline std::string str_text(py::handle value) { return text_of(py::str(value)); }

}  // namespace korvo::bind
