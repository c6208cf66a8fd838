// Volume kernels of the seismic cube: subset selection and trace lists
// (percentiles: kernels/percentiles.hpp).
//
// Inputs first, then outputs, then layout; failures are std::invalid_argument.
// Axes are (inline, crossline, depth), as in every property array of a cube.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvo::volume {

// One axis of a strided selection: `count` samples from index `start`, every
// `step`-th one.
struct Pick {
    std::int64_t start;
    std::int64_t step;
    std::int64_t count;
};

// Copies the picked samples of a 3D array into `dst`, C-ordered, shape
// (picks[0].count, picks[1].count, picks[2].count). `src` is addressed by
// byte strides (any sign), so a view is read where it lies; elements are
// `itemsize` plain bytes. Each pick must lie within `shape` with step >= 1.
// Large copies are split over a few threads.
void copy_subset(const std::byte* src, const std::array<std::int64_t, 3>& shape,
                 const std::array<std::int64_t, 3>& strides, std::size_t itemsize,
                 const std::array<Pick, 3>& picks, std::byte* dst);

// The trace-number list: row k = ii * xl_count + ix holds
// [trunc(il_first + il_step * ii), trunc(xl_first + xl_step * ix)], each
// computed in double and truncated toward zero to int32 (as numpy's astype).
// `out` has 2 * il_count * xl_count elements. A number outside int32 is refused.
void trace_numbers(double il_first, double il_step, std::int64_t il_count, double xl_first, double xl_step,
                   std::int64_t xl_count, std::int32_t* out);

}  // namespace korvo::volume
