/*
 * The cases pin down nearest_index and nearest_step as rounding (number - first) / inc with ties
 * going to the even neighbour. nearest_index throws on a zero inc or a NaN number and clamps to
 * the int64 range. nearest_step returns a double and lets a zero inc yield infinity or NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "kernels/geometry.hpp"

using korvo::geometry::nearest_index;
using korvo::geometry::nearest_step;

TEST(NearestIndex, RoundsHalfToEvenLikeNumpy) {
    struct Case { double number, first, inc; long expected; };
    // Each trailing comment gives (number - first) / inc before rounding. For example, (1012.5 -
    // 1000) / 5 = 2.5 rounds to the even 2, and (-3 - 0) / -1 = 3.
    const Case cases[] = {
        {100, 100, 2, 0}, {101, 100, 2, 0},   // 0.5 -> 0
        {103, 100, 2, 2},                     // 1.5 -> 2
        {105, 100, 2, 2},                     // 2.5 -> 2
        {1012.5, 1000, 5, 2},                 // 2.5 -> 2
        {1017.5, 1000, 5, 4},                 // 3.5 -> 4
        {-3, 0, -1, 3},                       // flipped depth axis
        {99, 100, 2, 0},                      // -0.5 -> -0 -> 0
        {97, 100, 2, -2},                     // -1.5 -> -2
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_index(c.number, c.first, c.inc), c.expected) << c.number << " " << c.first << " " << c.inc;
    }
}

TEST(NearestIndex, RejectsZeroIncrementAndNaN) {
    EXPECT_THROW(nearest_index(1, 0, 0), std::invalid_argument);
    EXPECT_THROW(nearest_index(std::nan(""), 0, 1), std::invalid_argument);
}

TEST(NearestIndex, PositionsBeyondInt64Saturate) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(nearest_index(1e300, 0, 1), max);
    EXPECT_EQ(nearest_index(-1e19, 0, 1), min);
    // 1e308 - (-1e308) overflows to infinity, and dividing by 1e-300 keeps it infinite, which must
    // still clamp to the maximum.
    EXPECT_EQ(nearest_index(1e308, -1e308, 1e-300), max);  // infinite quotient
    // 4e18 is below 2^63 (about 9.22e18), so it comes back unclamped.
    EXPECT_EQ(nearest_index(4e18, 0, 1), static_cast<std::int64_t>(4e18));
}

TEST(NearestStep, RoundsHalfToEvenAndLeavesZeroIncrementsToTheCaller) {
    EXPECT_EQ(nearest_step(105, 100, 2), 2.0);   // 2.5 -> 2
    EXPECT_EQ(nearest_step(1.5, 1, 1), 0.0);     // 0.5 -> 0
    EXPECT_EQ(nearest_step(2.5, 1, 1), 2.0);     // 1.5 -> 2
    // (3 - 1) / 0 is +inf, and (1 - 1) / 0 is 0 / 0, which is NaN.
    EXPECT_FALSE(std::isfinite(nearest_step(3, 1, 0)));
    EXPECT_TRUE(std::isnan(nearest_step(1, 1, 0)));
}
