#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "kernels/volume.hpp"

using korvo::volume::copy_subset;
using korvo::volume::percentiles;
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
    const Pick bad[] = {{-1, 1, 1}, {4, 1, 1}, {0, 2, 3}, {0, 0, 2}, {3, 1, 2}};
    for (const Pick& p : bad) {
        EXPECT_THROW(picked(src, shape, strides, {p, ok, ok}), std::invalid_argument)
            << p.start << " " << p.step << " " << p.count;
    }
    EXPECT_NO_THROW(picked(src, shape, strides, {Pick{3, 1, 1}, Pick{0, 4, 2}, Pick{5, 1, 0}}));
    float dst[1];
    EXPECT_THROW(copy_subset(reinterpret_cast<const std::byte*>(src.data()), shape, strides, sizeof(float),
                             {ok, ok, Pick{0, 1, -1}}, reinterpret_cast<std::byte*>(dst)),
                 std::invalid_argument);
}

TEST(TraceNumbers, InlineAfterInlineTruncatedTowardZero) {
    std::vector<std::int32_t> out(12);
    trace_numbers(100, 2, 3, 10, 1, 2, out.data());
    EXPECT_EQ(out, (std::vector<std::int32_t>{100, 10, 100, 11, 102, 10, 102, 11, 104, 10, 104, 11}));
    std::vector<std::int32_t> odd(6);
    trace_numbers(-1.5, 1, 3, 100.7, 0, 1, odd.data());
    EXPECT_EQ(odd, (std::vector<std::int32_t>{-1, 100, 0, 100, 0, 100}));
}

TEST(TraceNumbers, RefusesNumbersOutsideInt32) {
    std::vector<std::int32_t> out(4);
    EXPECT_THROW(trace_numbers(2147483647.0, 1, 2, 0, 1, 1, out.data()), std::invalid_argument);
    EXPECT_THROW(trace_numbers(0, 1, 1, std::nan(""), 1, 1, out.data()), std::invalid_argument);
    EXPECT_NO_THROW(trace_numbers(-2147483648.5, 0, 1, 0, 1, 1, out.data()));
    EXPECT_EQ(out[0], -2147483647 - 1);
}

TEST(Percentiles, LinearInterpolationAsNumpy) {
    const double pcts[] = {0, 10, 50, 90, 100};
    double out[5];
    const float four[] = {4, 2, 1, 3};
    ASSERT_TRUE(percentiles(four, 4, pcts, 5, out));
    EXPECT_EQ(out[0], 1.0);
    EXPECT_NEAR(out[1], 1.3, 1e-12);
    EXPECT_EQ(out[2], 2.5);
    EXPECT_NEAR(out[3], 3.7, 1e-12);
    EXPECT_EQ(out[4], 4.0);
    std::vector<double> hundred(101);
    for (int i = 0; i < 101; ++i) hundred[i] = 100 - i;
    ASSERT_TRUE(percentiles(hundred.data(), hundred.size(), pcts, 5, out));
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{0, 10, 50, 90, 100}));
}

TEST(Percentiles, LeavesNaNAndEmptyInputToTheCaller) {
    const double pcts[] = {50};
    double out[1];
    const float with_nan[] = {1, NAN, 2};
    EXPECT_FALSE(percentiles(with_nan, 3, pcts, 1, out));
    EXPECT_FALSE(percentiles(with_nan, 0, pcts, 1, out));
    const float one[] = {7};
    EXPECT_TRUE(percentiles(one, 1, pcts, 1, out));
    EXPECT_EQ(out[0], 7.0);
    const double bad[] = {101};
    EXPECT_THROW(percentiles(one, 1, bad, 1, out), std::invalid_argument);
}

TEST(Percentiles, LargeInputsSplitOverThreadsMatchASortedCopy) {
    std::mt19937 rng(3);
    std::normal_distribution<float> dist(0.0f, 100.0f);
    std::vector<float> values(5'000'003);
    for (auto& x : values) x = std::round(dist(rng) * 8.0f) / 8.0f;  // many ties
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double pcts[] = {0, 10, 50, 90, 100};
    double out[5];
    ASSERT_TRUE(percentiles(values.data(), values.size(), pcts, 5, out));
    const double last = static_cast<double>(values.size()) - 1.0;
    for (int i = 0; i < 5; ++i) {
        const double vi = last * (pcts[i] / 100.0);
        const auto prev = static_cast<std::size_t>(std::min(std::floor(vi), last));
        const auto next = std::min(prev + 1, values.size() - 1);
        const double t = vi - std::floor(vi);
        const float diff = sorted[next] - sorted[prev];
        const double expected = t >= 0.5 ? sorted[next] - double(diff) * (1 - t) : sorted[prev] + double(diff) * t;
        EXPECT_EQ(out[i], expected) << pcts[i];
    }
}
