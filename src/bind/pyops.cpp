#include "pyops.hpp"

#include <string>

#include "errors.hpp"

namespace korvo::bind {

std::vector<py::object> unpack(py::handle value, size_t n) {
    std::vector<py::object> items;
    py::iterator it = py::iter(value);  // TypeError for a non-iterable, as Python
    for (; it != py::iterator::sentinel(); ++it) {
        if (items.size() == n) {
            raise(PyExc_ValueError, "too many values to unpack (expected " + std::to_string(n) + ")");
        }
        items.push_back(py::reinterpret_borrow<py::object>(*it));
    }
    if (items.size() < n) {
        raise(PyExc_ValueError, "not enough values to unpack (expected " + std::to_string(n) + ", got " +
                                    std::to_string(items.size()) + ")");
    }
    return items;
}

}  // namespace korvo::bind
