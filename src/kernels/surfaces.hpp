// Per-inline depth work of the cube menu's surface tools: cube properties
// interpolated between gridded surfaces, and 0/1 masks below a surface.
//
// One inline of a cube is `nxl` traces of `ndp` samples; the sample depths
// `dp` are shared by every trace. Surface grids are handed over as the row of
// the inline in question (`nxl` values each), so the caller picks the rows and
// converts them; the kernels only walk depths. Results are written row-major
// into `out` (trace after trace, `ndp` values each).
#pragma once

#include <cstddef>
#include <vector>

namespace korvo::surfaces {

// Property of one inline from the surface rows sorted shallow to deep, with a
// head entry far above the shallowest and a tail entry far below the deepest
// (`depth_rows.size() == prop_rows.size() >= 2`). At every trace each sample
// takes the value interpolated linearly in depth between the two entries that
// bracket it: the walk goes down the entries while the sample lies below the
// current layer's bottom (strictly), so a value always lies between the
// values of the two entries around the sample. A layer 1 deep or thinner
// gives its top value. A sample deeper than the tail entry throws
// std::out_of_range("Bottom layer depth is too small.").
void prop_line(std::size_t nxl, std::size_t ndp, const double* dp,
               const std::vector<const double*>& depth_rows,
               const std::vector<const double*>& prop_rows, double* out);

// Mask of one inline below the surface depths `surface_row` (absolute
// depths, positive down): per trace 0 down to the last sample at or above the
// surface, then 1 for good (a flag that never drops back within a trace).
// Surface depths are compared by absolute value, and a depth axis that lies
// wholly at or above zero with some negative sample (a cube flipped in depth)
// is read negated, so a flipped cube gets the mask of the unflipped one.
void mask_line(std::size_t nxl, std::size_t ndp, const double* dp, const double* surface_row,
               double* out);

}  // namespace korvo::surfaces
