// Section types and numbers as the cube and its section visuals take them:
// the axis a type steps along, a number within the cube's first and last
// number of that axis, and the grid line a number names.
//
// A number names the grid line geometry::nearest_step gives (half to even);
// the companion cutter (vevoza/cut.py) rounds the same way with np.rint and
// words its refusal as check_section_number does. Where they differ, on
// purpose:
// - range: check_section_number takes [FRST, FRST + NCRT * (AMNT - 1)] from
//   the counts of the volume index; the cutter takes any number that rounds
//   to a sample of the array it is given, so up to half a step outside that,
//   and bounds by the array's shape.
// - a zero increment: check_section_number checks no range (the move's own
//   division refuses it), grid_line leaves the number as it is, the cutter
//   takes FRST alone, and the subset picks refuse it ("... NCRT of the cube
//   is zero").
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace korvo::bind {

namespace py = pybind11;

// The section type as a string; anything that is no str gives "" (no known type).
std::string section_type_name(py::handle section_type);

// The axis a section of `type` ("iline", "xline", "depth") steps along: the
// prefix of its keys in the cube's volume index ("IL_", ...) and what its
// numbers are called in messages. Null for any other type.
struct SectionAxis {
    const char* prefix;
    const char* what;
};
const SectionAxis* section_axis(const std::string& type);

// `number` as a double: TypeError unless it is a real number (a numeric
// string is not), ValueError when NaN or infinite. `what` names it.
double section_number_value(py::handle number, const char* what);

// Refuses, before anything moves, a number that is no real number
// (TypeError) or not finite (ValueError), whatever the type, and for
// "iline", "xline" and "depth" one outside [first, last] of the cube's axis
// (ValueError "<param> (<what>) <number> is outside the cube: <first> to
// <last>."; KeyError for a volume index that lacks the axis's FRST, NCRT or
// AMNT). `param` names the argument `number` was handed in as.
void check_section_number(py::handle cube, py::handle section_type, py::handle number, const char* param);

// The line of the cube's grid (volume index `vidx`) that a cut of
// `section_type` at `number` shows: FRST + NCRT * k with k the nearest whole
// number of steps from FRST (geometry::nearest_step), as the cut rounds. `number`
// itself when it is that line already, or when it names no line: another
// type, no real finite number, an axis without a usable FRST and NCRT. Every
// section number the cube stores, places its visuals by or reports goes
// through it, so picture, record and report name one line.
py::object grid_line(py::handle vidx, py::handle section_type, py::handle number);

}  // namespace korvo::bind
