#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "kernels/surfaces.hpp"

using korvo::surfaces::mask_line;
using korvo::surfaces::prop_line;

namespace {

constexpr double kShift = 4000000.0;

// One trace through surfaces given shallow to deep: the head and tail entries
// are added as the controller adds them.
std::vector<double> one_trace(const std::vector<double>& depths, const std::vector<double>& values,
                              const std::vector<double>& dp) {
    std::vector<double> d{depths.front() - kShift}, v{values.front()};
    d.insert(d.end(), depths.begin(), depths.end());
    v.insert(v.end(), values.begin(), values.end());
    d.push_back(depths.back() + kShift);
    v.push_back(values.back());
    std::vector<const double*> drows, vrows;
    for (size_t s = 0; s < d.size(); ++s) {
        drows.push_back(&d[s]);
        vrows.push_back(&v[s]);
    }
    std::vector<double> out(dp.size());
    prop_line(1, dp.size(), dp.data(), drows, vrows, out.data());
    return out;
}

std::vector<double> one_mask(double surface, const std::vector<double>& dp) {
    std::vector<double> out(dp.size());
    mask_line(1, dp.size(), dp.data(), &surface, out.data());
    return out;
}

}  // namespace

TEST(PropLine, InterpolatesBetweenBracketingSurfaces) {
    const auto got = one_trace({10, 20}, {1, 3}, {0, 5, 10, 15, 20, 25});
    const std::vector<double> want{1, 1, 1, 2, 3, 3};
    for (size_t k = 0; k < want.size(); ++k) EXPECT_DOUBLE_EQ(got[k], want[k]) << k;
}

TEST(PropLine, CoarseSamplesStepOverSeveralLayersWithoutExtrapolating) {
    // Surfaces 10, 12, 30 with values 1, 2, 4: the sample at 20 lies in the
    // layer 12..30, the one at 40 below the deepest surface.
    const auto got = one_trace({10, 12, 30}, {1, 2, 4}, {0, 20, 40, 60});
    EXPECT_DOUBLE_EQ(got[0], 1.0);
    EXPECT_DOUBLE_EQ(got[1], 2.0 + 2.0 * 8.0 / 18.0);
    EXPECT_DOUBLE_EQ(got[2], 4.0);
    EXPECT_DOUBLE_EQ(got[3], 4.0);
}

TEST(PropLine, EveryValueLiesBetweenTheSurfacesAroundIt) {
    // Many thin layers under a coarse sampling.
    std::vector<double> depths, values;
    for (int s = 0; s < 40; ++s) {
        depths.push_back(100 + 2.5 * s);
        values.push_back(s % 2 ? 10.0 : -10.0);
    }
    std::vector<double> dp;
    for (int k = 0; k < 30; ++k) dp.push_back(7.0 * k);
    const auto got = one_trace(depths, values, dp);
    for (size_t k = 0; k < dp.size(); ++k) {
        EXPECT_GE(got[k], -10.0) << k;
        EXPECT_LE(got[k], 10.0) << k;
        if (dp[k] > depths.back()) {
            EXPECT_EQ(got[k], values.back()) << k;
        }
        if (dp[k] <= depths.front()) {
            EXPECT_EQ(got[k], values.front()) << k;
        }
    }
}

TEST(PropLine, SampleOnASurfaceTakesItsValueAndThinLayersTheirTop) {
    // On the surface at 20: weight 1 in 10..20. Layer 20..20.5 is 1 or less
    // thick: weight 0, the top surface's value.
    const auto got = one_trace({10, 20, 20.5, 40}, {1, 3, 7, 9}, {20, 20.25, 20.5});
    EXPECT_DOUBLE_EQ(got[0], 3.0);
    EXPECT_DOUBLE_EQ(got[1], 3.0);
    EXPECT_DOUBLE_EQ(got[2], 3.0);
}

TEST(PropLine, OneSurfaceGivesItsValueEverywhereAndNegativeDepthsTheShallowest) {
    const auto got = one_trace({50}, {5}, {-100, 0, 50, 1000});
    for (double v : got) EXPECT_DOUBLE_EQ(v, 5.0);
}

TEST(PropLine, CrossingSurfacesNeverHoldTheWalkInANegativeLayer) {
    // Sorted by another node, the second surface lies above the first here.
    // The walk follows the sorted order: above 30 is the first layer, below 30
    // the inverted layer 30..10 is passed at once.
    const auto got = one_trace({30, 10}, {1, 5}, {5, 20, 35});
    EXPECT_DOUBLE_EQ(got[0], 1.0);
    EXPECT_DOUBLE_EQ(got[1], 1.0);
    EXPECT_DOUBLE_EQ(got[2], 5.0);
}

TEST(PropLine, SampleBelowTheTailIsRefused) {
    EXPECT_THROW(one_trace({10}, {1}, {0, 10 + kShift + 1}), std::out_of_range);
    try {
        one_trace({10}, {1}, {10 + kShift + 1});
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Bottom layer depth is too small.");
    }
    EXPECT_NO_THROW(one_trace({10}, {1}, {10 + kShift}));
}

TEST(PropLine, TracesOfAnInlineUseTheirOwnNodes) {
    // Two traces, surfaces 10/20 and 30/40, values 0/10 and 100/200.
    const double head[] = {10 - kShift, 30 - kShift}, s1[] = {10, 30}, s2[] = {20, 40},
                 tail[] = {20 + kShift, 40 + kShift};
    const double v1[] = {0, 100}, v2[] = {10, 200};
    const std::vector<const double*> drows{head, s1, s2, tail}, vrows{v1, v1, v2, v2};
    const double dp[] = {15, 35};
    double out[4];
    prop_line(2, 2, dp, drows, vrows, out);
    EXPECT_DOUBLE_EQ(out[0], 5.0);
    EXPECT_DOUBLE_EQ(out[1], 10.0);
    EXPECT_DOUBLE_EQ(out[2], 100.0);
    EXPECT_DOUBLE_EQ(out[3], 150.0);
}

TEST(PropLine, RefusesMismatchedGridLists) {
    const double a[] = {0};
    double out[1];
    const double dp[] = {0};
    EXPECT_THROW(prop_line(1, 1, dp, {a}, {a}, out), std::invalid_argument);
    EXPECT_THROW(prop_line(1, 1, dp, {a, a}, {a}, out), std::invalid_argument);
}

TEST(MaskLine, MarksSamplesStrictlyBelowTheSurface) {
    struct Case { double surface; std::vector<double> dp, want; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {20, {0, 10, 20, 30, 40}, {0, 0, 0, 1, 1}},   // on the surface: 0
        {-20, {0, 10, 20, 30, 40}, {0, 0, 0, 1, 1}},  // surface depth taken absolute
        {-5, {0, 10, 20}, {0, 1, 1}},
        {100, {0, 10, 20}, {0, 0, 0}},                // deeper than the cube
        {nan, {0, 10, 20}, {0, 0, 0}},
        {15, {40, 30, 20, 10}, {1, 1, 1, 1}},         // upward axis: latched at the top
        {35, {40, 30, 20, 10}, {1, 1, 1, 1}},
        {45, {40, 30, 20, 10}, {0, 0, 0, 0}},
        {20, {0, -10, -20, -30, -40}, {0, 0, 0, 1, 1}},  // cube flipped in depth
        {20, {-10, 10, 30}, {0, 0, 1}},               // samples above the datum stay signed
        {20, {25}, {1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(one_mask(c.surface, c.dp), c.want) << "surface " << c.surface << " first " << c.dp[0];
    }
}

TEST(MaskLine, EachTraceUsesItsOwnSurfaceDepth) {
    const double surface[] = {5, 15, 25};
    const double dp[] = {0, 10, 20};
    double out[9];
    mask_line(3, 3, dp, surface, out);
    const double want[] = {0, 1, 1, 0, 0, 1, 0, 0, 0};
    for (int n = 0; n < 9; ++n) EXPECT_EQ(out[n], want[n]) << n;
}
