/*
 * Copies a strided 3D selection into a packed, C-ordered buffer, and fills a list of
 * inline/crossline number pairs. copy_subset checks every pick with check_pick before any memory
 * is read. It returns early when any count is zero, then splits the outer axis into row blocks
 * that are handed to copy_rows. copy_rows copies a whole row with one memcpy when the inner picked
 * samples are adjacent, and otherwise copies element by element, with specialised paths for common
 * sizes. trace_numbers works on its own and shares no state with the copy path.
 */
#include "kernels/volume.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/parallel.hpp"

namespace korvo::volume {

namespace {

// A count of zero is accepted with any start and step, since nothing is read. The other checks run
// only when something will be read.
void check_pick(const Pick& p, std::int64_t size, int axis) {
    const std::string where = "axis " + std::to_string(axis) + ": ";
    if (p.count < 0) throw std::invalid_argument(where + "negative sample count");
    if (p.count == 0) return;
    if (p.step < 1) throw std::invalid_argument(where + "step must be at least 1");
    if (p.start < 0 || p.start >= size) throw std::invalid_argument(where + "first index outside the array");
    // Tests the last index without computing start + (count-1)*step, which could overflow. With
    // size 10, start 2 and step 3, (10-1-2)/3 = 2, so count 3 (last index 8) passes and count 4
    // (index 11) is refused.
    if ((p.count - 1) > (size - 1 - p.start) / p.step) {
        throw std::invalid_argument(where + "last index outside the array");
    }
}

// A fixed N lets each memcpy be one load and store. s moves by the source byte stride, which may
// be negative, and d moves by N.
template <std::size_t N>
void copy_run(const std::byte* s, std::int64_t stride, std::int64_t count, std::byte* d) {
    for (std::int64_t k = 0; k < count; ++k, s += stride, d += N) std::memcpy(d, s, N);
}

// Writes outer indices i in [i_begin, i_end) to their own slab of dst, so blocks run on different
// threads write disjoint bytes. Source offsets come from picks and byte strides, so a negative
// stride reads backwards from src.
void copy_rows(const std::byte* src, const std::array<std::int64_t, 3>& strides, std::size_t itemsize,
               const std::array<Pick, 3>& picks, std::int64_t i_begin, std::int64_t i_end, std::byte* dst) {
    const std::int64_t n1 = picks[1].count, n2 = picks[2].count;
    const std::int64_t step2 = picks[2].step * strides[2];
    const std::size_t row_bytes = static_cast<std::size_t>(n2) * itemsize;
    // When step times stride equals itemsize, the row's picked samples are adjacent in src and one
    // memcpy of row_bytes suffices. For example, step 1 on a contiguous 4-byte axis gives 4 == 4.
    const bool contiguous = step2 == static_cast<std::int64_t>(itemsize);
    for (std::int64_t i = i_begin; i < i_end; ++i) {
        const std::byte* plane = src + (picks[0].start + i * picks[0].step) * strides[0];
        // Plane i starts after i*n1 rows of row_bytes each, which matches the C order (n0, n1,
        // n2).
        std::byte* out = dst + static_cast<std::size_t>(i * n1) * row_bytes;
        for (std::int64_t j = 0; j < n1; ++j, out += row_bytes) {
            const std::byte* s = plane + (picks[1].start + j * picks[1].step) * strides[1] + picks[2].start * strides[2];
            if (contiguous) {
                std::memcpy(out, s, row_bytes);
                continue;
            }
            switch (itemsize) {
                case 1: copy_run<1>(s, step2, n2, out); break;
                case 2: copy_run<2>(s, step2, n2, out); break;
                case 4: copy_run<4>(s, step2, n2, out); break;
                case 8: copy_run<8>(s, step2, n2, out); break;
                // Other element sizes fall back to one memcpy of itemsize bytes per sample.
                default:
                    for (std::int64_t k = 0; k < n2; ++k) std::memcpy(out + k * itemsize, s + k * step2, itemsize);
            }
        }
    }
}

}  // namespace

void copy_subset(const std::byte* src, const std::array<std::int64_t, 3>& shape,
                 const std::array<std::int64_t, 3>& strides, std::size_t itemsize,
                 const std::array<Pick, 3>& picks, std::byte* dst) {
    // A zero itemsize is rejected before any pick is checked.
    if (itemsize == 0) throw std::invalid_argument("element size must not be zero");
    for (int a = 0; a < 3; ++a) check_pick(picks[a], shape[a], a);
    const std::int64_t n0 = picks[0].count;
    // An empty selection returns after validation and touches neither src nor dst.
    if (n0 == 0 || picks[1].count == 0 || picks[2].count == 0) return;

    // Memory-bound: a few threads (8 at most) over inlines help once the copy is large.
    const double bytes = static_cast<double>(n0) * picks[1].count * picks[2].count * itemsize;
    // Only the outer axis is split. Below 8 << 20 bytes (8 MiB) of output there is one block.
    // Above that, the thread cap is the smaller of 8 and hardware_threads().
    const auto rows = static_cast<std::size_t>(n0);
    const std::size_t blocks =
        bytes < (8 << 20) ? 1 : parallel::block_count(rows, std::min(8u, parallel::hardware_threads()), 1);
    parallel::for_blocks(rows, blocks, [&](std::size_t, std::size_t begin, std::size_t end) {
        copy_rows(src, strides, itemsize, picks, static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end), dst);
    });
}

// All crossline numbers are converted first, so a bad crossline fails before out is written. A bad
// inline can leave earlier rows already filled.
void trace_numbers(double il_first, double il_step, std::int64_t il_count, double xl_first, double xl_step,
                   std::int64_t xl_count, std::int32_t* out) {
    if (il_count < 0 || xl_count < 0) throw std::invalid_argument("negative line count");
    auto to_int32 = [](double v, const char* what) {
        // astype(int32) truncates toward zero; values it cannot hold are refused.
        if (!(v > -2147483649.0 && v < 2147483648.0)) {
            throw std::invalid_argument(std::string(what) + " number outside the 32-bit range");
        }
        return static_cast<std::int32_t>(v);
    };
    std::vector<std::int32_t> xl(static_cast<std::size_t>(xl_count));
    for (std::int64_t ix = 0; ix < xl_count; ++ix) xl[ix] = to_int32(xl_first + xl_step * static_cast<double>(ix), "crossline");
    for (std::int64_t ii = 0; ii < il_count; ++ii) {
        const std::int32_t il = to_int32(il_first + il_step * static_cast<double>(ii), "inline");
        // Each inline takes 2*xl_count ints. With xl_count 3, ii 1 starts at out+6.
        std::int32_t* row = out + 2 * ii * xl_count;
        for (std::int64_t ix = 0; ix < xl_count; ++ix) {
            row[2 * ix] = il;
            row[2 * ix + 1] = xl[ix];
        }
    }
}

}  // namespace korvo::volume
