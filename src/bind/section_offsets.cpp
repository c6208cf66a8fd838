/*
 * Turns section numbers into scene offsets, reading the cube's dict_vidx and dict_parm at each
 * call. section_offset measures from the axis's FRST and section_move between two numbers. Both
 * pass through offset_for, which turns a number difference into steps along the inline or
 * crossline vector, or into a negated depth.
 */
#include "section_offsets.hpp"

#include "errors.hpp"

namespace korvo::bind {

double record_number(py::handle record, const char* key) {
    return py::float_(record[py::str(key)]).cast<double>();
}

namespace {

double line_steps(double difference, double increment, const char* name) {
    // Only an exact 0.0 is refused.
    if (increment == 0.0) raise(PyExc_ZeroDivisionError, std::string(name) + " is zero: sections cannot be placed");
    return difference / increment;
}

// Offset for a difference of section numbers; the increments of both line
// axes are read for every type, as every section visual needs them.
Offset offset_for(py::handle cube, const std::string& type, double difference) {
    py::object vidx = cube.attr("dict_vidx");
    const double il_ncrt = record_number(vidx, "IL_NCRT");
    const double xl_ncrt = record_number(vidx, "XL_NCRT");
    Offset o;
    if (type == "iline") {
        py::object parm = cube.attr("dict_parm");
        // A difference of 10 with IL_NCRT 2 gives 5 steps; with PNDX 25, x is 125.
        const double s = line_steps(difference, il_ncrt, "IL_NCRT");
        o.x = record_number(parm, "PNDX") * s;
        o.y = record_number(parm, "PNDY") * s;
    } else if (type == "xline") {
        py::object parm = cube.attr("dict_parm");
        const double s = line_steps(difference, xl_ncrt, "XL_NCRT");
        o.x = record_number(parm, "TRDX") * s;
        o.y = record_number(parm, "TRDY") * s;
    } else if (type == "depth") {
        // The scene's z is minus the depth, so a larger depth moves down.
        o.z = -difference;
    }
    return o;
}

double number(py::handle v) { return py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>(); }

}  // namespace

Offset section_offset(py::handle cube, const std::string& section_type, py::handle n) {
    py::object vidx = cube.attr("dict_vidx");
    const char* first = section_type == "iline"   ? "IL_FRST"
                        : section_type == "xline" ? "XL_FRST"
                        : section_type == "depth" ? "DP_FRST"
                                                  : nullptr;
    // Unknown types get a zero offset, but both increments are still read, so a missing key raises
    // KeyError.
    if (!first) return offset_for(cube, section_type, 0.0);
    // n is not snapped to the grid, so a fractional step count stays.
    return offset_for(cube, section_type, number(n) - record_number(vidx, first));
}

Offset section_move(py::handle cube, const std::string& section_type, py::handle from_number,
                    py::handle to_number) {
    // FRST cancels out of the difference, so it is never read.
    return offset_for(cube, section_type, number(to_number) - number(from_number));
}

}  // namespace korvo::bind
