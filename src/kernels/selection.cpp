/*
 * Flags items by a closed value range and compacts arrays to the flagged items, both in parallel
 * blocks. range_mask writes one flag per item and sums per-block counts. Selection counts a mask's
 * flags per block once and turns those counts into each block's first output position. gather then
 * copies each block's flagged items from that position on, so blocks write disjoint parts of the
 * output in input order. The mask must not change between building a Selection and its gathers,
 * since the positions come from the counts.
 */
#include "kernels/selection.hpp"

#include <cstring>
#include <numeric>

#include "kernels/parallel.hpp"

namespace korvo::selection {

namespace {
// Grain given to parallel::block_count for both the range mask and the selection.
constexpr std::size_t grain = 1 << 16;

// Copy loop with the item size known at compile time where it is common.
template <std::size_t Size>
void gather_fixed(const char* src, std::ptrdiff_t stride, const std::uint8_t* mask, std::size_t begin,
                  std::size_t end, char* dst) {
    for (std::size_t i = begin; i < end; ++i) {
        if (mask[i]) {
            // The index is made a signed offset before the stride multiplies it, so a negative
            // stride steps backwards through src.
            std::memcpy(dst, src + static_cast<std::ptrdiff_t>(i) * stride, Size);
            dst += Size;
        }
    }
}

void gather_any(const char* src, std::ptrdiff_t stride, std::size_t size, const std::uint8_t* mask,
                std::size_t begin, std::size_t end, char* dst) {
    for (std::size_t i = begin; i < end; ++i) {
        if (mask[i]) {
            std::memcpy(dst, src + static_cast<std::ptrdiff_t>(i) * stride, size);
            dst += size;
        }
    }
}
}  // namespace

template <class T, class C>
std::size_t range_mask(const T* v, std::size_t n, std::ptrdiff_t stride, C lo, C hi, std::uint8_t* mask,
                       unsigned threads) {
    const std::size_t blocks = parallel::block_count(n, threads, grain);
    // One slot per block, so blocks count without sharing a counter; the slots are summed once
    // every block is done.
    std::vector<std::size_t> counts(blocks, 0);
    parallel::for_blocks(n, blocks, [&](std::size_t b, std::size_t begin, std::size_t end) {
        std::size_t kept = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const C value = static_cast<C>(v[static_cast<std::ptrdiff_t>(i) * stride]);
            // Bitwise & of the two comparisons gives 0 or 1 directly; a NaN fails both
            // comparisons. E.g. lo 1, hi 3: value 3 gives 1, NaN gives 0.
            const std::uint8_t in = (value >= lo) & (value <= hi);
            mask[i] = in;
            kept += in;
        }
        counts[b] = kept;
    });
    return std::accumulate(counts.begin(), counts.end(), std::size_t{0});
}

template std::size_t range_mask<float, float>(const float*, std::size_t, std::ptrdiff_t, float, float,
                                              std::uint8_t*, unsigned);
template std::size_t range_mask<float, double>(const float*, std::size_t, std::ptrdiff_t, double, double,
                                               std::uint8_t*, unsigned);
template std::size_t range_mask<double, double>(const double*, std::size_t, std::ptrdiff_t, double, double,
                                                std::uint8_t*, unsigned);
template std::size_t range_mask<std::int32_t, double>(const std::int32_t*, std::size_t, std::ptrdiff_t, double,
                                                      double, std::uint8_t*, unsigned);
template std::size_t range_mask<std::int64_t, double>(const std::int64_t*, std::size_t, std::ptrdiff_t, double,
                                                      double, std::uint8_t*, unsigned);
template std::size_t range_mask<std::int32_t, std::int64_t>(const std::int32_t*, std::size_t, std::ptrdiff_t,
                                                            std::int64_t, std::int64_t, std::uint8_t*, unsigned);
template std::size_t range_mask<std::int64_t, std::int64_t>(const std::int64_t*, std::size_t, std::ptrdiff_t,
                                                            std::int64_t, std::int64_t, std::uint8_t*, unsigned);

Selection::Selection(const std::uint8_t* mask, std::size_t n, unsigned threads) : mask_(mask), n_(n) {
    const std::size_t blocks = parallel::block_count(n, threads, grain);
    // Slot 0 stays 0 and block b's count goes to slot b + 1. The partial sum below turns counts 3,
    // 0, 2 into offsets 0, 3, 3, 5, so size() is 5.
    offsets_.assign(blocks + 1, 0);
    parallel::for_blocks(n, blocks, [&](std::size_t b, std::size_t begin, std::size_t end) {
        std::size_t kept = 0;
        for (std::size_t i = begin; i < end; ++i) kept += mask[i] != 0;
        offsets_[b + 1] = kept;
    });
    std::partial_sum(offsets_.begin(), offsets_.end(), offsets_.begin());
}

void Selection::gather(const void* src, std::ptrdiff_t stride, std::size_t itemsize, void* dst) const {
    const char* in = static_cast<const char*>(src);
    char* out = static_cast<char*>(dst);
    // Same n and block count as in the constructor, so for_blocks splits the items into the blocks
    // whose counts made offsets_.
    const std::size_t blocks = offsets_.size() - 1;
    parallel::for_blocks(n_, blocks, [&](std::size_t b, std::size_t begin, std::size_t end) {
        // Block b's first output byte: with offsets 0, 3, ... and 8-byte items, block 1 starts at
        // byte 24.
        char* d = out + offsets_[b] * itemsize;
        // Common item sizes give memcpy a compile-time length; any other size takes the
        // runtime-length loop.
        switch (itemsize) {
            case 1: gather_fixed<1>(in, stride, mask_, begin, end, d); break;
            case 2: gather_fixed<2>(in, stride, mask_, begin, end, d); break;
            case 4: gather_fixed<4>(in, stride, mask_, begin, end, d); break;
            case 8: gather_fixed<8>(in, stride, mask_, begin, end, d); break;
            case 12: gather_fixed<12>(in, stride, mask_, begin, end, d); break;
            case 16: gather_fixed<16>(in, stride, mask_, begin, end, d); break;
            case 24: gather_fixed<24>(in, stride, mask_, begin, end, d); break;
            default: gather_any(in, stride, itemsize, mask_, begin, end, d); break;
        }
    });
}

}  // namespace korvo::selection
