/*
 * Maps section types to their volume-index axis and checks section numbers against the cube's grid
 * or snaps them onto it. grid_line reads FRST, NCRT and AMNT and asks the bound nearest_sample for
 * a sample k, returning FRST + NCRT * k. check_section_number tests type and finiteness itself and
 * leaves range checks to the bound section_index; Globals supplies both callables.
 */
#include "section_numbers.hpp"

#include <string>

#include "checks.hpp"
#include "errors.hpp"
#include "pyops.hpp"

namespace korvo::bind {

std::string section_type_name(py::handle section_type) {
    // The "" given for a non-str makes section_axis return null.
    return py::isinstance<py::str>(section_type) ? text_of(section_type) : std::string();
}

const SectionAxis* section_axis(const std::string& type) {
    // Statics, so the returned pointers stay valid for the program's lifetime.
    static const SectionAxis iline{"IL_", "inline number"}, xline{"XL_", "crossline number"}, depth{"DP_", "depth"};
    return type == "iline" ? &iline : type == "xline" ? &xline : type == "depth" ? &depth : nullptr;
}

double section_number_value(py::handle number, const char* what) {
    return finite_real(number, what, false, "a finite number");
}

namespace {

// record[key] when `record` is a dict holding a real finite number there.
bool finite_entry(py::handle record, const std::string& key, py::object& value, double& d) {
    // A volume index that is not a dict leaves grid_line returning the number as given.
    if (!py::isinstance<py::dict>(record)) return false;
    PyObject* item = dict_item(record, str_of(key));
    if (!item) return false;
    // dict_item's reference is borrowed; finite_real_in may call into Python.
    value = py::reinterpret_borrow<py::object>(item);  // owned before any call into Python
    return finite_real_in(value, d);
}

}  // namespace

py::object grid_line(const Globals& g, py::handle vidx, py::handle section_type, py::handle number) {
    py::object same = py::reinterpret_borrow<py::object>(number);
    const SectionAxis* axis = section_axis(section_type_name(section_type));
    // A bool or a numeric string is returned unchanged.
    if (!axis || !is_real(same)) return same;
    const std::string p(axis->prefix);
    py::object first, increment, amount;
    double f = 0, inc = 0, count = 0;
    if (!finite_entry(vidx, p + "FRST", first, f) || !finite_entry(vidx, p + "NCRT", increment, inc) ||
        !finite_entry(vidx, p + "AMNT", amount, count)) {
        return same;
    }
    // AMNT 5.9 becomes 5 through int().
    py::object k = g["nearest_sample"](same, first, increment, to_int(amount));
    // A negative k means the axis takes no sample for this number.
    if (compare(k, py::int_(0), Py_LT)) return same;
    // Python arithmetic on the objects: FRST 100.0, NCRT 2 and k 3 give 106.0.
    py::object line = first + increment * k;
    // When number is int 106 and the line is 106.0, the caller's int is returned.
    return compare(line, same, Py_EQ) ? same : line;
}

void check_section_number(const Globals& g, py::handle cube, py::handle section_type, py::handle number,
                          const char* param) {
    const SectionAxis* axis = section_axis(section_type_name(section_type));
    // A number of an unknown type is still checked for being a finite real.
    const std::string what = axis ? axis->what : "section number";
    const std::string named = argument_named(param, what);
    py::object given = py::reinterpret_borrow<py::object>(number);
    section_number_value(given, named.c_str());
    if (!axis) return;
    py::object vidx = cube.attr("dict_vidx");
    const std::string p(axis->prefix);
    // A missing AMNT raises KeyError here.
    py::object count = to_int(vidx[py::str(p + "AMNT")]);
    // Called only for what it raises; its result is discarded.
    g["section_index"](given, vidx, py::str(p), count, py::str(named));
}

}  // namespace korvo::bind
