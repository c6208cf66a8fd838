// Section types and numbers as the cube and its section visuals take them:
// the axis a type steps along, a number the cube's axis takes, and the grid
// line a number names.
//
// Which numbers an axis takes and which sample each names is one rule, the
// cutter's (vevoza/cut.py, nearest_sample and section_index): every module
// that calls these binds both from the cut module of its package, so the
// cube and its visuals take and refuse the numbers its cuts take and
// refuse, and name the samples they name. The cube's count along an axis
// is int(AMNT) of its volume index.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "globals.hpp"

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
// "iline", "xline" and "depth" one the cube's axis does not take, by
// section_index: ValueError "<param> (<what>) <number> is outside the cube:
// <first> to <last>.", or "<prefix>NCRT of the cube is zero" on an axis of
// more than one sample; KeyError for a volume index that lacks the axis's
// FRST, NCRT or AMNT. `param` names the argument `number` was handed in as.
void check_section_number(const Globals& g, py::handle cube, py::handle section_type, py::handle number,
                          const char* param);

// The line of the cube's grid (volume index `vidx`) that a cut of
// `section_type` at `number` shows: FRST + NCRT * k with k the sample
// nearest_sample names. `number` itself when it is that line already, or
// when it names no line: another type, no real finite number, an axis
// without a real finite FRST, NCRT and AMNT, a number the axis does not
// take. Every section number the cube stores, places its visuals by or
// reports goes through it, so picture, record and report name one line.
py::object grid_line(const Globals& g, py::handle vidx, py::handle section_type, py::handle number);

}  // namespace korvo::bind
