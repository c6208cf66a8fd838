// Where a cube's section visuals stand relative to the cube's first line or
// depth, read from the cube's records at the time of the call. Shared by the
// section image and the section plane, so that both, and every move of
// them, agree.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace korvo::bind {

namespace py = pybind11;

struct Offset {
    double x = 0, y = 0, z = 0;
    py::tuple tuple() const { return py::make_tuple(x, y, z); }
};

// `record[key]` as a float (Python float(): any real number, numpy included).
double record_number(py::handle record, const char* key);

// Scene offset of section number `n` of `section_type` from the cube's first
// section of that type: an inline section along the inline step (PNDX, PNDY)
// by (n - IL_FRST) / IL_NCRT steps, a crossline section along (TRDX, TRDY) by
// (n - XL_FRST) / XL_NCRT, a depth section down by n - DP_FRST (the scene's
// z is minus the depth). Fractional steps are kept. Any other type: zero.
// ZeroDivisionError for a zero increment.
Offset section_offset(py::handle cube, const std::string& section_type, py::handle n);

// Scene offset between two section numbers of one type.
Offset section_move(py::handle cube, const std::string& section_type, py::handle from_number,
                    py::handle to_number);

}  // namespace korvo::bind
