// Grid arithmetic: where a number falls on a regular axis of lines or
// samples. The glue's subset picks use it.
#pragma once

#include <cstdint>

namespace korvo::geometry {

// Whole steps of `increment` from `first` to the grid line nearest `number`:
// (number - first) / increment rounded half to even, as numpy's round and
// rint do. Not finite when the quotient is not (a zero increment included):
// what that means is the caller's to say.
double nearest_step(double number, double first, double increment);

// nearest_step as an index. Positions beyond the int64 range (infinite ones
// included) saturate to its ends, so callers' range checks refuse them. A
// zero increment or a position that is not a number is std::invalid_argument.
std::int64_t nearest_index(double number, double first, double increment);

}  // namespace korvo::geometry
