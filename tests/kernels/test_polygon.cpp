/*
 * Checks even_odd_inside and even_odd_inside_rounded against rule_in, a one-point-at-a-time
 * crossing rule run in matching value types. The polygons are squares, a notched shape, random
 * stars, and degenerate or non-finite vertex lists. The points are hand-picked cases or random
 * points plus every vertex and edge midpoint, where the rule's half-open comparisons decide. Each
 * bulk run is compared with the reference and with a single-thread run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernels/polygon.hpp"

namespace pg = korvo::polygon;

namespace {

// The rule step by step for one point, compared and crossed in C: each
// edge's differences are taken in the vertex type, then made C.
template <class C, class Poly>
bool rule_in(C x, C y, const std::vector<Poly>& poly) {
    const std::size_t n = poly.size() / 2;
    bool inside = false;
    Poly p1x = poly[0], p1y = poly[1];
    C xints = 0;
    // Running i up to n closes the ring. The last pass takes the edge from vertex n - 1 back to
    // vertex 0. The first pass pairs vertex 0 with itself, and that zero-height edge fails the y
    // test.
    for (std::size_t i = 0; i <= n; ++i) {
        const Poly p2x = poly[2 * (i % n)], p2y = poly[2 * (i % n) + 1];
        const Poly ymin = p2y < p1y ? p2y : p1y, ymax = p2y > p1y ? p2y : p1y;
        const Poly xmax = p2x > p1x ? p2x : p1x;
        // The y test is half-open, so a vertex at the point's height counts with the edge below it
        // but not the one above. x <= xmax skips edges lying wholly left of the point.
        if (y > C(ymin) && y <= C(ymax) && x <= C(xmax)) {
            // Edge differences are formed in Poly and only then converted to C, so a float polygon
            // rounds them in float even when C is double.
            if (p1y != p2y) xints = (y - C(p1y)) * C(Poly(p2x - p1x)) / C(Poly(p2y - p1y)) + C(p1x);
            // An edge with equal x, or a crossing at or right of the point, toggles. This puts the
            // right and top edges of the unit square inside and the left and bottom ones outside.
            if (p1x == p2x || x <= xints) inside = !inside;
        }
        p1x = p2x;
        p1y = p2y;
    }
    return inside;
}

// The rule one point at a time with the same value types: float only when
// both the polygon and the point are float.
template <class Poly, class Pt>
bool reference(Pt px, Pt py, const std::vector<Poly>& poly) {
    using C = std::conditional_t<std::is_same_v<Poly, float> && std::is_same_v<Pt, float>, float, double>;
    return rule_in<C>(C(px), C(py), poly);
}

template <class Poly, class Pt>
std::vector<std::uint8_t> bulk(const std::vector<Poly>& poly, const std::vector<Pt>& pts, unsigned threads = 0) {
    // Filled with 7, so an entry the kernel never writes fails against both 0 and 1.
    std::vector<std::uint8_t> out(pts.size() / 2, 7);
    // Points are packed as x, y with stride 2. threads is passed through, and expect_same_as_rule
    // runs both the default 0 and 1.
    pg::even_odd_inside(poly.data(), poly.size() / 2, pts.data(), pts.size() / 2, 2, out.data(), threads);
    return out;
}

// A random star-shaped polygon around the origin (many concave notches).
template <class Poly>
std::vector<Poly> star(std::size_t m, std::mt19937& rng) {
    std::uniform_real_distribution<double> radius(0.3, 1.0);
    std::vector<Poly> poly;
    for (std::size_t i = 0; i < m; ++i) {
        // Evenly spaced angles with random radii from 0.3 to 1 make the vertices wind once round
        // the origin, so the polygon never crosses itself.
        const double a = 2 * M_PI * double(i) / double(m);
        const double r = radius(rng);
        poly.push_back(Poly(r * std::cos(a)));
        poly.push_back(Poly(r * std::sin(a)));
    }
    return poly;
}

// Points scattered over the polygon's box, plus points exactly on its
// vertices and on the middles of its edges (the ties of the rule).
template <class Poly, class Pt>
std::vector<Pt> scatter(const std::vector<Poly>& poly, std::size_t n, std::mt19937& rng) {
    // The box from -1.1 to 1.1 reaches past the largest radius of 1, so some points fall outside
    // every star.
    std::uniform_real_distribution<double> u(-1.1, 1.1);
    std::vector<Pt> pts;
    for (std::size_t i = 0; i < n; ++i) {
        pts.push_back(Pt(u(rng)));
        pts.push_back(Pt(u(rng)));
    }
    const std::size_t m = poly.size() / 2;
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t j = (i + 1) % m;
        pts.push_back(Pt(poly[2 * i]));
        pts.push_back(Pt(poly[2 * i + 1]));
        // Midpoints are taken in double, then converted to Pt, so in float they may land just off
        // the edge.
        pts.push_back(Pt((double(poly[2 * i]) + double(poly[2 * j])) / 2));
        pts.push_back(Pt((double(poly[2 * i + 1]) + double(poly[2 * j + 1])) / 2));
    }
    return pts;
}

template <class Poly, class Pt>
void expect_same_as_rule(const std::vector<Poly>& poly, const std::vector<Pt>& pts) {
    const auto got = bulk(poly, pts);
    const auto serial = bulk(poly, pts, 1);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const bool want = reference<Poly, Pt>(pts[2 * i], pts[2 * i + 1], poly);
        ASSERT_EQ(got[i], want ? 1 : 0) << "point " << i << " (" << pts[2 * i] << ", " << pts[2 * i + 1] << ")";
        ASSERT_EQ(serial[i], got[i]);
    }
}

}  // namespace

// One point with its expected answer, shared by the square and notch tests.
struct Case {
    double x, y;
    bool inside;
};

TEST(EvenOdd, UnitSquareEdgesAndCorners) {
    // For (1, 0.5) only the right edge crosses, so the point is inside. For (0, 0.5) the left edge
    // also toggles and cancels it, so the point is outside.
    const std::vector<Case> cases = {
        {0.5, 0.5, true},   {1.5, 0.5, false}, {0.5, 1.5, false}, {0.5, -0.5, false},
        {0.0, 0.5, false},  {0.5, 0.0, false}, {1.0, 0.5, true},  {0.5, 1.0, true},
        {0.0, 0.0, false},  {1.0, 0.0, false}, {0.0, 1.0, false}, {1.0, 1.0, true},
    };
    // Any starting vertex, either direction, with or without the first
    // vertex repeated at the end.
    const std::vector<std::vector<double>> squares = {
        {0, 0, 1, 0, 1, 1, 0, 1},       {1, 1, 0, 1, 0, 0, 1, 0},       {0, 1, 1, 1, 1, 0, 0, 0},
        {0, 0, 0, 1, 1, 1, 1, 0},       {0, 0, 1, 0, 1, 1, 0, 1, 0, 0},
    };
    for (const auto& sq : squares) {
        std::vector<double> pts;
        for (const auto& c : cases) {
            pts.push_back(c.x);
            pts.push_back(c.y);
        }
        const auto got = bulk(sq, pts);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(got[i], cases[i].inside ? 1 : 0) << cases[i].x << ", " << cases[i].y;
        }
    }
}

TEST(EvenOdd, ConcaveNotch) {
    // A 3 by 3 square with a notch cut down from the top between x = 1 and x = 2, reaching y = 1.
    const std::vector<double> poly = {0, 0, 3, 0, 3, 3, 2, 3, 2, 1, 1, 1, 1, 3, 0, 3};
    const std::vector<Case> cases = {{1.5, 2, false}, {0.5, 2, true}, {2.5, 2, true}, {1.5, 0.5, true}};
    std::vector<double> pts;
    for (const auto& c : cases) {
        pts.push_back(c.x);
        pts.push_back(c.y);
    }
    const auto got = bulk(poly, pts);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].inside ? 1 : 0);
}

TEST(EvenOdd, RandomPolygonsMatchTheRuleInEveryTypeCombination) {
    std::mt19937 rng(42);
    // Each size runs double and float vertices, each against points of both types.
    for (std::size_t m : {3u, 4u, 17u, 250u, 3000u}) {
        {
            const auto poly = star<double>(m, rng);
            expect_same_as_rule(poly, scatter<double, double>(poly, 4000, rng));
            expect_same_as_rule(poly, scatter<double, float>(poly, 4000, rng));
        }
        {
            const auto poly = star<float>(m, rng);
            expect_same_as_rule(poly, scatter<float, float>(poly, 4000, rng));
            expect_same_as_rule(poly, scatter<float, double>(poly, 4000, rng));
        }
    }
}

// The rule with double vertex values taken as float (their differences in
// double first) against float points, step by step.
bool reference_rounded(float x, float y, const std::vector<double>& poly) {
    return rule_in<float>(x, y, poly);
}

TEST(EvenOdd, RoundedPolygonMatchesTheRuleInFloat) {
    std::mt19937 rng(7);
    for (std::size_t m : {3u, 17u, 250u, 3000u}) {
        auto poly = star<double>(m, rng);
        for (double& v : poly) v = v * 1000.0 + 0.1;  // values float does not hold
        auto pts = scatter<double, float>(poly, 4000, rng);
        // Only the 4000 random points are scaled; the vertex and midpoint points already come from
        // the scaled polygon.
        for (std::size_t i = 0; i < 2 * 4000; ++i) pts[i] *= 1000.0f;
        std::vector<std::uint8_t> got(pts.size() / 2, 7), serial(pts.size() / 2, 7);
        // The rounded kernel must match rule_in run in float, not the double reference.
        pg::even_odd_inside_rounded(poly.data(), m, pts.data(), got.size(), 2, got.data());
        pg::even_odd_inside_rounded(poly.data(), m, pts.data(), got.size(), 2, serial.data(), 1);
        std::size_t differ_from_double = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const bool want = reference_rounded(pts[2 * i], pts[2 * i + 1], poly);
            ASSERT_EQ(got[i], want ? 1 : 0) << "m " << m << " point " << i;
            ASSERT_EQ(serial[i], got[i]);
            differ_from_double += want != reference<double, float>(pts[2 * i], pts[2 * i + 1], poly);
        }
        if (m == 3000u) {
            EXPECT_GT(differ_from_double, 0u);  // the rounding shows on points near edges
        }
    }
}

TEST(EvenOdd, DegenerateAndNonFiniteInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937 rng(7);
    const std::vector<std::vector<double>> polys = {
        {0, 0},                                  // one vertex
        {0, 0, 1, 1},                            // a segment
        {0, 0, 1, 0, 2, 0},                      // all on one line
        {0, 0, 1, 0, nan, 0.5, 1, 1, 0, 1},      // a NaN x
        {0, 0, 1, 0, 1, nan, 1, 1, 0, 1},        // a NaN y
        {0, 0, 1, 0, 1, inf, 0, 1},              // an infinite vertex
        {0, -inf, 1, 0, 0, inf},
    };
    for (const auto& poly : polys) {
        auto pts = scatter<double, double>(poly, 500, rng);
        // Non-finite points: NaN in either coordinate, and infinities in x and in y.
        pts.insert(pts.end(), {nan, 0.5, 0.5, nan, inf, 0.5, -inf, 0.5, 0.5, inf});
        // Only agreement with the rule is required, whatever the rule gives for these inputs.
        expect_same_as_rule(poly, pts);
    }
}

TEST(EvenOdd, RefusesEmptyPolygonAndShortStride) {
    std::vector<double> pts = {0.5, 0.5};
    std::vector<std::uint8_t> out(1);
    const std::vector<double> none;
    // No vertices throws, and so does a stride of 1, which cannot hold both x and y.
    EXPECT_THROW(pg::even_odd_inside(none.data(), 0, pts.data(), 1, 2, out.data()), std::invalid_argument);
    const std::vector<double> sq = {0, 0, 1, 0, 1, 1};
    EXPECT_THROW(pg::even_odd_inside(sq.data(), 3, pts.data(), 1, 1, out.data()), std::invalid_argument);
}

TEST(EvenOdd, StridedPointsReadOnlyTheirFirstTwoValues) {
    const std::vector<double> sq = {0, 0, 1, 0, 1, 1, 0, 1};
    const std::vector<float> xyz = {0.5f, 0.5f, -9.f, 2.f, 0.5f, -9.f, 0.25f, 0.75f, 100.f};
    std::vector<std::uint8_t> out(3);
    pg::even_odd_inside(sq.data(), 4, xyz.data(), 3, 3, out.data());
    // Only the first two of each three values are read: (0.5, 0.5) and (0.25, 0.75) are inside,
    // (2, 0.5) is outside.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 0, 1}));
}
