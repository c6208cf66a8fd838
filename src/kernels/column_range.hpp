// Per-column minima and maxima of an n x 3 array (vertex X, Y, Z) in one
// pass, as numpy's amin and amax along axis 0 give them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo::column_range {

// The minima of the three columns of the C-ordered n x 3 array `xyz` into
// out[0..2], their maxima into out[3..5]. A NaN in a column makes that
// column's minimum and maximum NaN; a zero's sign may differ from numpy's.
// Large arrays are read in blocks on several threads (`threads` 0: the
// hardware's count). Throws std::invalid_argument when n is 0.
template <class T>
void min_max(const T* xyz, std::size_t n, T* out, unsigned threads = 0);

extern template void min_max<float>(const float*, std::size_t, float*, unsigned);
extern template void min_max<double>(const double*, std::size_t, double*, unsigned);
extern template void min_max<std::int8_t>(const std::int8_t*, std::size_t, std::int8_t*, unsigned);
extern template void min_max<std::uint8_t>(const std::uint8_t*, std::size_t, std::uint8_t*, unsigned);
extern template void min_max<std::int16_t>(const std::int16_t*, std::size_t, std::int16_t*, unsigned);
extern template void min_max<std::uint16_t>(const std::uint16_t*, std::size_t, std::uint16_t*, unsigned);
extern template void min_max<std::int32_t>(const std::int32_t*, std::size_t, std::int32_t*, unsigned);
extern template void min_max<std::uint32_t>(const std::uint32_t*, std::size_t, std::uint32_t*, unsigned);
extern template void min_max<std::int64_t>(const std::int64_t*, std::size_t, std::int64_t*, unsigned);
extern template void min_max<std::uint64_t>(const std::uint64_t*, std::size_t, std::uint64_t*, unsigned);

}  // namespace korvo::column_range
