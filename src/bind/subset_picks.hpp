// The samples a subset volume index picks out of a cube, axis by axis: the
// cube's own samples nearest to the subset's first and last numbers, with
// the subset's increment in whole cube steps (index = round((SF - F) / N),
// ties to even). The cube's subset extraction picks them; the subcube
// handler first writes them into the index it is given, so that the records
// made from that index name the samples the subcube holds.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>

#include "kernels/volume.hpp"

namespace korvo::bind {

namespace py = pybind11;

struct SubsetPicks {
    std::array<volume::Pick, 3> picks;  // inline, crossline, depth
    std::array<std::int64_t, 3> shape;  // the cube's counts (AMNT)
};

// The picks of `sub_vidx` in the cube of `cube_vidx`. KeyError, TypeError or
// ValueError for an entry missing or not a finite number, ValueError for a
// subset that does not lie within the cube with a stride of at least 1.
// `param` names the argument `sub_vidx` was handed in as.
SubsetPicks subset_picks(py::handle cube_vidx, py::handle sub_vidx, const char* param);

// Writes into `sub_vidx` what it picks, per axis: FRST = F + first * N,
// NCRT = stride * N, LAST = FRST + (count - 1) * NCRT, AMNT = count, from
// the cube's F and N as they are held. An entry that already equals its
// value is left as it is, so a subset on the cube's grid is unchanged. All
// is checked (subset_picks) before anything is written.
void snap_subset(py::handle cube_vidx, py::handle sub_vidx, const char* param);

}  // namespace korvo::bind
