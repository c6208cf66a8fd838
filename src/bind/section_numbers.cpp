#include "section_numbers.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "checks.hpp"
#include "kernels/geometry.hpp"
#include "errors.hpp"
#include "pyops.hpp"

namespace korvo::bind {

std::string section_type_name(py::handle section_type) {
    return py::isinstance<py::str>(section_type) ? text_of(section_type) : std::string();
}

const SectionAxis* section_axis(const std::string& type) {
    static const SectionAxis iline{"IL_", "Inline number"}, xline{"XL_", "Crossline number"}, depth{"DP_", "Depth"};
    return type == "iline" ? &iline : type == "xline" ? &xline : type == "depth" ? &depth : nullptr;
}

double section_number_value(py::handle number, const char* what) {
    return finite_real(number, what, false, "a finite number");
}

namespace {

// record[key] when `record` is a dict holding a real finite number there.
bool finite_entry(py::handle record, const std::string& key, py::object& value, double& d) {
    if (!py::isinstance<py::dict>(record)) return false;
    PyObject* item = dict_item(record, str_of(key));
    if (!item) return false;
    value = py::reinterpret_borrow<py::object>(item);  // owned before any call into Python
    return finite_real_in(value, d);
}

}  // namespace

py::object grid_line(py::handle vidx, py::handle section_type, py::handle number) {
    py::object same = py::reinterpret_borrow<py::object>(number);
    const SectionAxis* axis = section_axis(section_type_name(section_type));
    if (!axis || !is_real(number)) return same;
    const std::string p(axis->prefix);
    py::object first, increment;
    double f = 0, inc = 0;
    if (!finite_entry(vidx, p + "FRST", first, f) || !finite_entry(vidx, p + "NCRT", increment, inc) || inc == 0.0) {
        return same;
    }
    const double steps = geometry::nearest_step(to_double(number), f, inc);
    if (!std::isfinite(steps)) return same;
    py::object k = py::reinterpret_steal<py::object>(PyLong_FromDouble(steps));
    if (!k) throw py::error_already_set();
    py::object line = first + increment * k;
    return compare(line, number, Py_EQ) ? same : line;
}

void check_section_number(py::handle cube, py::handle section_type, py::handle number, const char* param) {
    const SectionAxis* axis = section_axis(section_type_name(section_type));
    std::string what = axis ? axis->what : "Section number";
    what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    const std::string named = argument_named(param, what);
    const double n = section_number_value(number, named.c_str());
    if (!axis) return;
    py::object vidx = cube.attr("dict_vidx");
    const std::string p(axis->prefix);
    py::object frst = vidx[py::str(p + "FRST")], ncrt = vidx[py::str(p + "NCRT")], amnt = vidx[py::str(p + "AMNT")];
    const double first = to_double(frst), increment = to_double(ncrt), count = to_double(amnt);
    if (increment == 0.0) return;  // no axis to lie on: the move's own division refuses it
    const double last = first + increment * (count - 1.0);
    // Rounding in first + increment * (count - 1) must not refuse the last number itself.
    const double slack = 1e-9 * std::max({std::fabs(first), std::fabs(last), std::fabs(increment)});
    if (!(count >= 1.0) || !(n >= std::min(first, last) - slack && n <= std::max(first, last) + slack)) {
        py::object last_number = frst + ncrt * (to_int(amnt) - py::int_(1));
        raise_fmt(PyExc_ValueError, "{} {} is outside the cube: {} to {}.", named, number, frst, last_number);
    }
}

}  // namespace korvo::bind
