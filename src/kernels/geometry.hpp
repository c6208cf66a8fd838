// Grid arithmetic shared by the cube, its sections and the surface tools.
#pragma once

#include <cstdint>

namespace korvo::geometry {

// Index of the sample nearest to `number` on an axis starting at `first` with
// step `increment`: (number - first) / increment rounded half to even, as
// numpy's round does. Positions beyond the int64 range (infinite ones
// included) saturate to its ends, so callers' range checks refuse them. A
// zero increment or a position that is not a number is std::invalid_argument.
std::int64_t nearest_index(double number, double first, double increment);

}  // namespace korvo::geometry
