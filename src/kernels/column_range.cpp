// The array is read as one flat run of 3n items, W at a time, into W running
// minima, maxima and NaN marks (item j of a step belongs to column j % 3, as
// W is a multiple of 3): a fixed-length inner loop of plain comparisons and
// selects that the compiler turns into vector instructions (min, max, an
// unordered compare), with no per-item column bookkeeping.
#include "kernels/column_range.hpp"

#include <stdexcept>
#include <type_traits>
#include <vector>

#include "kernels/parallel.hpp"

namespace korvo::column_range {

namespace {

constexpr std::size_t grain = std::size_t{1} << 16;  // rows per block at least

template <class T>
struct Range {
    T lo[3], hi[3];
};

// Whether x is NaN (never for integers).
template <class T>
inline bool nan(T x) {
    if constexpr (std::is_floating_point_v<T>) return x != x;
    else return false;
}

// The lower and higher of two values, NaN when either is (NaN sticks).
template <class T>
inline T lower(T a, T b) {
    return (b < a || nan(b)) ? b : a;
}

template <class T>
inline T higher(T a, T b) {
    return (b > a || nan(b)) ? b : a;
}

// The range of rows [begin, end) (at least one).
template <class T>
Range<T> scan(const T* xyz, std::size_t begin, std::size_t end) {
    constexpr std::size_t W = 3 * 2 * (16 / sizeof(T));  // two 16-byte vectors per column
    // min and max select as the vector instructions do (a NaN item is
    // passed over); a NaN item is kept in `marks` instead
    T lo[W], hi[W], marks[W];
    const T* p = xyz + 3 * begin;
    for (std::size_t j = 0; j < W; ++j) {
        lo[j] = hi[j] = p[j % 3];  // the first row stands in for all
        marks[j] = T{};
    }
    const std::size_t items = 3 * (end - begin);
    std::size_t i = 0;
    auto take = [&](std::size_t j, T x) {
        lo[j] = x < lo[j] ? x : lo[j];
        hi[j] = x > hi[j] ? x : hi[j];
        marks[j] = nan(x) ? x : marks[j];
    };
    for (; i + W <= items; i += W) {
        for (std::size_t j = 0; j < W; ++j) take(j, p[i + j]);
    }
    for (std::size_t j = 0; i + j < items; ++j) take(j, p[i + j]);  // the rest: fewer than W items, whole rows
    Range<T> r;
    for (std::size_t c = 0; c < 3; ++c) r.lo[c] = r.hi[c] = p[c];
    for (std::size_t j = 0; j < W; ++j) {
        const std::size_t c = j % 3;
        r.lo[c] = lower(r.lo[c], lo[j]);
        r.hi[c] = higher(r.hi[c], hi[j]);
        if (nan(marks[j])) r.lo[c] = r.hi[c] = marks[j];
    }
    return r;
}

}  // namespace

template <class T>
void min_max(const T* xyz, std::size_t n, T* out, unsigned threads) {
    if (n == 0) throw std::invalid_argument("no rows to take a range of");
    const std::size_t blocks = parallel::block_count(n, threads, grain);
    std::vector<Range<T>> parts(blocks);
    parallel::for_blocks(n, blocks, [&](std::size_t b, std::size_t begin, std::size_t end) {
        parts[b] = scan(xyz, begin, end);
    });
    Range<T> r = parts[0];
    for (std::size_t b = 1; b < blocks; ++b) {
        for (std::size_t c = 0; c < 3; ++c) {
            r.lo[c] = lower(r.lo[c], parts[b].lo[c]);
            r.hi[c] = higher(r.hi[c], parts[b].hi[c]);
        }
    }
    for (std::size_t c = 0; c < 3; ++c) {
        out[c] = r.lo[c];
        out[3 + c] = r.hi[c];
    }
}

template void min_max<float>(const float*, std::size_t, float*, unsigned);
template void min_max<double>(const double*, std::size_t, double*, unsigned);
template void min_max<std::int8_t>(const std::int8_t*, std::size_t, std::int8_t*, unsigned);
template void min_max<std::uint8_t>(const std::uint8_t*, std::size_t, std::uint8_t*, unsigned);
template void min_max<std::int16_t>(const std::int16_t*, std::size_t, std::int16_t*, unsigned);
template void min_max<std::uint16_t>(const std::uint16_t*, std::size_t, std::uint16_t*, unsigned);
template void min_max<std::int32_t>(const std::int32_t*, std::size_t, std::int32_t*, unsigned);
template void min_max<std::uint32_t>(const std::uint32_t*, std::size_t, std::uint32_t*, unsigned);
template void min_max<std::int64_t>(const std::int64_t*, std::size_t, std::int64_t*, unsigned);
template void min_max<std::uint64_t>(const std::uint64_t*, std::size_t, std::uint64_t*, unsigned);

}  // namespace korvo::column_range
