#include "section_numbers.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "errors.hpp"
#include "pyops.hpp"

namespace korvo::bind {

double section_number_value(py::handle number, const char* what) {
    const std::string repr = py::repr(number).cast<std::string>();
    if (!is_real(number)) raise(PyExc_TypeError, std::string(what) + " must be a number, not " + repr);
    const double n = to_double(number);
    if (!std::isfinite(n)) raise(PyExc_ValueError, std::string(what) + " must be a finite number, not " + repr);
    return n;
}

void check_section_number(py::handle cube, py::handle section_type, py::handle number) {
    if (!py::isinstance<py::str>(section_type)) {
        section_number_value(number, "Section number");
        return;
    }
    const std::string type = section_type.cast<std::string>();
    const char* prefix = type == "iline" ? "IL_" : type == "xline" ? "XL_" : type == "depth" ? "DP_" : nullptr;
    const char* what = type == "iline" ? "Inline number" : type == "xline" ? "Crossline number" : type == "depth" ? "Depth" : "Section number";
    const double n = section_number_value(number, what);
    if (!prefix) return;
    py::object vidx = cube.attr("dict_vidx");
    const std::string p(prefix);
    py::object frst = vidx[py::str(p + "FRST")], ncrt = vidx[py::str(p + "NCRT")], amnt = vidx[py::str(p + "AMNT")];
    const double first = to_double(frst), increment = to_double(ncrt), count = to_double(amnt);
    if (increment == 0.0) return;  // no axis to lie on: the move's own division refuses it
    const double last = first + increment * (count - 1.0);
    // Rounding in first + increment * (count - 1) must not refuse the last number itself.
    const double slack = 1e-9 * std::max({std::fabs(first), std::fabs(last), std::fabs(increment)});
    if (!(count >= 1.0) || !(n >= std::min(first, last) - slack && n <= std::max(first, last) + slack)) {
        py::object last_number = frst + ncrt * (to_int(amnt) - py::int_(1));
        raise(PyExc_ValueError,
              std::string(py::str("{} {} is outside the cube: {} to {}.").format(what, number, frst, last_number)));
    }
}

}  // namespace korvo::bind
