/*
 * Checks range_mask, which marks the strided values lying in a closed interval and returns how
 * many it marked. Also checks Selection, which takes such a mask and gathers the marked items of a
 * strided byte buffer, in order, into packed output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "kernels/selection.hpp"

namespace sel = korvo::selection;

TEST(RangeMask, ClosedBoundsNanOutsideAndStride) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // every other value is the one tested
    const std::vector<float> v = {1.f, 0.f, 2.f, 0.f, nan, 0.f, 3.f, 0.f, 4.f, 0.f};
    std::vector<std::uint8_t> mask(5);
    EXPECT_EQ(sel::range_mask(v.data(), 5, 2, 2.f, 3.f, mask.data()), 2u);
    EXPECT_EQ(mask, (std::vector<std::uint8_t>{0, 1, 0, 1, 0}));
    EXPECT_EQ(sel::range_mask(v.data(), 5, 2, 3.f, 2.f, mask.data()), 0u);  // lo above hi
    EXPECT_EQ(sel::range_mask(v.data(), 5, 2, nan, 4.f, mask.data()), 0u);  // NaN bound
}

TEST(RangeMask, ComparesInTheCommonType) {
    // 0.1f is a little above 0.1: kept by a float bound of 0.1, not a double one.
    const std::vector<float> v = {0.1f};
    std::uint8_t in = 9;
    sel::range_mask(v.data(), 1, 1, 0.0f, 0.1f, &in);
    EXPECT_EQ(in, 1);
    // Double bounds make the comparison happen in double, where 0.1f lies above 0.1.
    sel::range_mask(v.data(), 1, 1, 0.0, 0.1, &in);
    EXPECT_EQ(in, 0);
    const std::vector<std::int64_t> big = {(std::int64_t(1) << 53) + 1};
    // 2^53 + 1 and 2^53 are equal as doubles, so the expected 0 shows the comparison stays in
    // int64.
    sel::range_mask(big.data(), 1, 1, std::int64_t(0), std::int64_t(1) << 53, &in);
    EXPECT_EQ(in, 0);
}

TEST(Selection, GathersEveryItemSizeInOrderOverManyBlocks) {
    std::mt19937 rng(3);
    const std::size_t n = 300001;
    std::vector<std::uint8_t> mask(n);
    for (auto& m : mask) m = rng() % 3 == 0;
    const sel::Selection s(mask.data(), n, 8);
    const std::size_t kept = std::accumulate(mask.begin(), mask.end(), std::size_t{0});
    ASSERT_EQ(s.size(), kept);
    // Item sizes both powers of two and not, up to 40 bytes, each with a 3-byte gap.
    for (std::size_t itemsize : {1u, 2u, 4u, 8u, 12u, 16u, 24u, 5u, 40u}) {
        // items with a gap between them (stride beyond the item)
        const std::size_t stride = itemsize + 3;
        std::vector<std::uint8_t> src(n * stride);
        // Bytes that vary along the buffer, so a copy from the wrong item or offset shows up in
        // the comparison.
        for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint8_t(i * 2654435761u >> 13);
        std::vector<std::uint8_t> got(kept * itemsize), want;
        s.gather(src.data(), std::ptrdiff_t(stride), itemsize, got.data());
        for (std::size_t i = 0; i < n; ++i) {
            if (mask[i]) want.insert(want.end(), src.begin() + i * stride, src.begin() + i * stride + itemsize);
        }
        ASSERT_EQ(got, want) << "itemsize " << itemsize;
    }
}

TEST(Selection, AllNoneAndEmpty) {
    const std::vector<double> v = {1, 2, 3};
    for (std::uint8_t flag : {0, 1}) {
        const std::vector<std::uint8_t> mask(3, flag);
        const sel::Selection s(mask.data(), 3);
        std::vector<double> out(s.size());
        s.gather(v.data(), sizeof(double), sizeof(double), out.data());
        EXPECT_EQ(out, flag ? v : std::vector<double>{});
    }
    const sel::Selection empty(nullptr, 0);
    EXPECT_EQ(empty.size(), 0u);
    // A null mask, source and output with a count of zero: the calls need only complete.
    empty.gather(nullptr, 8, 8, nullptr);
}
