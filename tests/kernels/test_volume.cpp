/*
 * Tests copy_subset and trace_numbers. ramp fills a C-order cube in which each value encodes its
 * own index, so any copied sample shows where it came from. picked runs copy_subset with byte
 * strides and an optional byte offset into the source. It prefills the destination with -1, so a
 * sample that was never written stands out. The tests cover stepped picks, Fortran-order and
 * negative strides, a large copy, range checks, and the int32 limits of trace numbers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "kernels/volume.hpp"

using korvo::volume::copy_subset;
using korvo::volume::Pick;
using korvo::volume::trace_numbers;

namespace {

// A (4, 5, 6) cube whose value names its sample: 100 * i + 10 * j + k.
std::vector<float> ramp(std::array<std::int64_t, 3> n) {
    std::vector<float> v;
    for (std::int64_t i = 0; i < n[0]; ++i)
        for (std::int64_t j = 0; j < n[1]; ++j)
            for (std::int64_t k = 0; k < n[2]; ++k) v.push_back(static_cast<float>(100 * i + 10 * j + k));
    return v;
}

std::vector<float> picked(const std::vector<float>& src, std::array<std::int64_t, 3> shape,
                          std::array<std::int64_t, 3> strides, std::array<Pick, 3> picks,
                          std::ptrdiff_t offset = 0) {
    // The output holds one float per picked sample, the product of the three counts, laid out in C
    // order.
    std::vector<float> dst(static_cast<std::size_t>(picks[0].count * picks[1].count * picks[2].count), -1.0f);
    copy_subset(reinterpret_cast<const std::byte*>(src.data()) + offset, shape, strides, sizeof(float), picks,
                reinterpret_cast<std::byte*>(dst.data()));
    return dst;
}

}  // namespace

TEST(CopySubset, PicksEveryStrideOnEachAxis) {
    const std::array<std::int64_t, 3> shape{4, 5, 6};
    const auto src = ramp(shape);
    const std::array<std::int64_t, 3> strides{5 * 6 * 4, 6 * 4, 4};
    // A Pick is start, step, count, so axis 0 takes i=1,3, axis 1 takes j=0,3 and axis 2 takes
    // k=1,3,5. This gives 2*2*3 = 12 values, 101 first.
    const auto out = picked(src, shape, strides, {Pick{1, 2, 2}, Pick{0, 3, 2}, Pick{1, 2, 3}});
    const std::vector<float> expected = {101, 103, 105, 131, 133, 135, 301, 303, 305, 331, 333, 335};
    EXPECT_EQ(out, expected);
}

TEST(CopySubset, ReadsViewsByTheirStrides) {
    // The same cube stored depth-major (Fortran order) and read backwards along inlines.
    const std::array<std::int64_t, 3> shape{4, 5, 6};
    const auto c = ramp(shape);
    std::vector<float> f(c.size());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 6; ++k) f[i + 4 * (j + 5 * k)] = c[(i * 5 + j) * 6 + k];
    const std::array<Pick, 3> all{Pick{0, 1, 4}, Pick{0, 1, 5}, Pick{0, 1, 6}};
    EXPECT_EQ(picked(f, shape, {4, 4 * 4, 4 * 20}, all), c);
    // inline axis reversed: start at the last inline, negative stride
    const auto rev = picked(c, shape, {-5 * 6 * 4, 6 * 4, 4}, {Pick{0, 1, 4}, Pick{2, 1, 1}, Pick{5, 1, 1}},
                            3 * 5 * 6 * 4);
    EXPECT_EQ(rev, (std::vector<float>{325, 225, 125, 25}));
}

TEST(CopySubset, LargeCopiesSplitOverThreadsGiveTheSameResult) {
    const std::array<std::int64_t, 3> shape{64, 80, 500};
    const auto src = ramp(shape);
    const std::array<std::int64_t, 3> strides{80 * 500 * 4, 500 * 4, 4};
    const std::array<Pick, 3> picks{Pick{0, 1, 64}, Pick{1, 1, 79}, Pick{0, 1, 500}};
    const auto out = picked(src, shape, strides, picks);
    for (std::int64_t i = 0; i < 64; i += 7)
        for (std::int64_t j = 0; j < 79; j += 5)
            for (std::int64_t k = 0; k < 500; k += 33)
                ASSERT_EQ(out[(i * 79 + j) * 500 + k], src[(i * 80 + j + 1) * 500 + k]);
}

TEST(CopySubset, RefusesPicksOutsideTheArray) {
    const std::array<std::int64_t, 3> shape{4, 5, 6};
    const auto src = ramp(shape);
    const std::array<std::int64_t, 3> strides{120, 24, 4};
    const Pick ok{0, 1, 1};
    // Each one leaves axis 0 (length 4): a start below 0, a start at 4, a step of 2 reaching index
    // 4, a zero step, and 3 plus one more sample.
    const Pick bad[] = {{-1, 1, 1}, {4, 1, 1}, {0, 2, 3}, {0, 0, 2}, {3, 1, 2}};
    for (const Pick& p : bad) {
        EXPECT_THROW(picked(src, shape, strides, {p, ok, ok}), std::invalid_argument)
            << p.start << " " << p.step << " " << p.count;
    }
    // These are the limits that pass: the last index, a step landing on index 4 of 5, and a zero
    // count.
    EXPECT_NO_THROW(picked(src, shape, strides, {Pick{3, 1, 1}, Pick{0, 4, 2}, Pick{5, 1, 0}}));
    float dst[1];
    // A negative count is refused even though the other picks are valid.
    EXPECT_THROW(copy_subset(reinterpret_cast<const std::byte*>(src.data()), shape, strides, sizeof(float),
                             {ok, ok, Pick{0, 1, -1}}, reinterpret_cast<std::byte*>(dst)),
                 std::invalid_argument);
}

TEST(TraceNumbers, InlineAfterInlineTruncatedTowardZero) {
    std::vector<std::int32_t> out(12);
    trace_numbers(100, 2, 3, 10, 1, 2, out.data());
    // Inline is the outer loop from 100 in steps of 2, crossline the inner loop from 10. Each
    // trace writes one pair.
    EXPECT_EQ(out, (std::vector<std::int32_t>{100, 10, 100, 11, 102, 10, 102, 11, 104, 10, 104, 11}));
    std::vector<std::int32_t> odd(6);
    trace_numbers(-1.5, 1, 3, 100.7, 0, 1, odd.data());
    // Inlines -1.5, -0.5 and 0.5 truncate to -1, 0 and 0, and the crossline 100.7 becomes 100.
    EXPECT_EQ(odd, (std::vector<std::int32_t>{-1, 100, 0, 100, 0, 100}));
}

TEST(TraceNumbers, RefusesNumbersOutsideInt32) {
    std::vector<std::int32_t> out(4);
    // The second inline would be 2147483648, one past the int32 maximum. NaN is refused too.
    EXPECT_THROW(trace_numbers(2147483647.0, 1, 2, 0, 1, 1, out.data()), std::invalid_argument);
    EXPECT_THROW(trace_numbers(0, 1, 1, std::nan(""), 1, 1, out.data()), std::invalid_argument);
    // -2147483648.5 truncates to the int32 minimum, so it is accepted.
    EXPECT_NO_THROW(trace_numbers(-2147483648.5, 0, 1, 0, 1, 1, out.data()));
    EXPECT_EQ(out[0], -2147483647 - 1);
}
