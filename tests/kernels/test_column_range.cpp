/*
 * Checks min_max against a plain loop over rows of three values, for both float types and every
 * signed and unsigned integer width from 8 to 64 bits. The reference takes each column's least and
 * greatest value and turns both to NaN for a float column that holds a NaN. expect_same compares
 * the six outputs, three minima then three maxima, and lets a NaN match a NaN. The tests vary the
 * row count from tiny to many blocks, run on one thread and on eight, and probe the type's
 * extremes, NaN placement, infinities, one-signed data and a refused empty input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "kernels/column_range.hpp"

namespace cr = korvo::column_range;

namespace {

// The range the plain way: per column the least and greatest value, NaN
// when the column holds one.
template <class T>
std::vector<T> reference(const std::vector<T>& xyz) {
    const std::size_t n = xyz.size() / 3;
    std::vector<T> out(6);
    for (std::size_t c = 0; c < 3; ++c) {
        // Both start at the first row's value, so a single row gives that value as its column's
        // minimum and maximum.
        T lo = xyz[c], hi = xyz[c];
        bool nan = false;
        for (std::size_t i = 0; i < n; ++i) {
            const T x = xyz[3 * i + c];
            // Only a NaN compares unequal to itself. Every ordered comparison with NaN is false,
            // so lo and hi alone cannot be trusted to show one; hence the flag.
            if (x != x) nan = true;
            if (x < lo) lo = x;
            if (x > hi) hi = x;
        }
        // Integer types hold no NaN, so for them the flag is never set and this step is compiled
        // out.
        if constexpr (std::is_floating_point_v<T>) {
            if (nan) lo = hi = std::numeric_limits<T>::quiet_NaN();
        }
        out[c] = lo;
        // Layout: minima at items 0 to 2 and maxima at 3 to 5, so column 1's range sits at items 1
        // and 4.
        out[3 + c] = hi;
    }
    return out;
}

template <class T>
void expect_same(const std::vector<T>& got, const std::vector<T>& want, const char* what) {
    for (std::size_t k = 0; k < 6; ++k) {
        if constexpr (std::is_floating_point_v<T>) {
            // EXPECT_EQ fails on two NaNs, so a NaN in the reference only asks for a NaN in the
            // result.
            if (std::isnan(want[k])) {
                EXPECT_TRUE(std::isnan(got[k])) << what << " item " << k;
                continue;
            }
        }
        EXPECT_EQ(got[k], want[k]) << what << " item " << k;
    }
}

template <class T>
std::vector<T> range_of(const std::vector<T>& xyz, unsigned threads = 0) {
    std::vector<T> out(6);
    cr::min_max(xyz.data(), xyz.size() / 3, out.data(), threads);
    return out;
}

template <class T>
std::vector<T> random_rows(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::vector<T> xyz(3 * n);
    for (auto& x : xyz) {
        // Floats come from (-1e6, 1e6). Integers take the raw 64-bit draw converted to the type,
        // so they spread over its whole range.
        if constexpr (std::is_floating_point_v<T>) x = T(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
        else x = T(rng());
    }
    return xyz;
}

}  // namespace

template <class T>
class ColumnRange : public ::testing::Test {};
using Types = ::testing::Types<float, double, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                               std::uint32_t, std::int64_t, std::uint64_t>;
TYPED_TEST_SUITE(ColumnRange, Types);

// Every count of rows around the kernel's step (a few dozen items), and
// counts over many blocks on several threads, single-threaded alike.
TYPED_TEST(ColumnRange, EqualsThePlainRangeForAnyCountOfRows) {
    // Rows 1 to 70 fall below, at and past the step, so every possible remainder after the last
    // whole step is exercised. Each n seeds its own data.
    for (std::size_t n = 1; n <= 70; ++n) {
        const auto xyz = random_rows<TypeParam>(n, unsigned(n));
        expect_same(range_of(xyz, 1), reference(xyz), "one thread");
    }
    // 2^16 rows is an exact power of two. 2^18 + 7 and the prime 1000003 leave a remainder when
    // split into power-of-two blocks.
    for (std::size_t n : {std::size_t(1) << 16, (std::size_t(1) << 18) + 7, std::size_t(1000003)}) {
        const auto xyz = random_rows<TypeParam>(n, 11);
        const auto want = reference(xyz);
        expect_same(range_of(xyz, 1), want, "one thread");
        expect_same(range_of(xyz, 8), want, "eight threads");
    }
}

TYPED_TEST(ColumnRange, TheExtremesOfTheType) {
    using L = std::numeric_limits<TypeParam>;
    // The rows are (max, lowest, 0), (lowest, max, 1) and (0, 0, 0). Column 0 spans lowest to max,
    // column 1 also spans lowest to max, and column 2 spans 0 to 1.
    const std::vector<TypeParam> xyz = {L::max(), L::lowest(), 0, L::lowest(), L::max(), 1, 0, 0, 0};
    expect_same(range_of(xyz), {L::lowest(), L::lowest(), 0, L::max(), L::max(), 1}, "extremes");
}

TYPED_TEST(ColumnRange, NoRowsIsRefused) {
    TypeParam out[6];
    // Zero rows have no minimum, so min_max must throw invalid_argument rather than fill out.
    EXPECT_THROW(cr::min_max<TypeParam>(nullptr, 0, out), std::invalid_argument);
}

template <class T>
class FloatColumnRange : public ::testing::Test {};
using Floats = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FloatColumnRange, Floats);

// A NaN anywhere in a column (first row, last row, the middle, the rest
// after the last whole step, every row) makes that column's range NaN and
// leaves the other columns alone.
TYPED_TEST(FloatColumnRange, ANanMakesItsColumnNan) {
    const TypeParam nan = std::numeric_limits<TypeParam>::quiet_NaN();
    for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(13), std::size_t(67), std::size_t(300001)}) {
        // The NaN goes in the first, middle and last row. For n = 1 all three are row 0; for n = 2
        // the middle is row 1.
        for (std::size_t row : {std::size_t(0), n / 2, n - 1}) {
            for (std::size_t c = 0; c < 3; ++c) {
                auto xyz = random_rows<TypeParam>(n, 5);
                xyz[3 * row + c] = nan;
                const auto want = reference(xyz);
                // This checks the reference itself: the column holding the NaN must come out NaN
                // before the kernel is compared with it.
                ASSERT_TRUE(std::isnan(want[c]));
                expect_same(range_of(xyz, 1), want, "one thread");
                expect_same(range_of(xyz, 8), want, "eight threads");
            }
        }
        auto xyz = random_rows<TypeParam>(n, 6);
        // Column 1 is NaN in every row, so items 1 and 4 must be NaN while columns 0 and 2 keep
        // ordinary ranges.
        for (std::size_t i = 0; i < n; ++i) xyz[3 * i + 1] = nan;
        const auto got = range_of(xyz);
        EXPECT_TRUE(std::isnan(got[1]) && std::isnan(got[4]));
        expect_same(got, reference(xyz), "NaN in every row");
    }
}

TYPED_TEST(FloatColumnRange, InfinitiesAreValues) {
    const TypeParam inf = std::numeric_limits<TypeParam>::infinity();
    auto xyz = random_rows<TypeParam>(1001, 7);
    // Column 0 gets -inf at row 500, and column 1 gets +inf at the last row. Column 2 gets -inf at
    // row 0 and +inf at row 999, so its range is -inf to +inf.
    xyz[3 * 500] = -inf;
    xyz[3 * 1000 + 1] = inf;
    xyz[2] = -inf;
    xyz[3 * 999 + 2] = inf;
    expect_same(range_of(xyz), reference(xyz), "infinities");
    EXPECT_EQ(range_of(xyz)[0], -inf);
    EXPECT_EQ(range_of(xyz)[4], inf);
}

// No stand-in value (a zero) may enter the range of values all of one sign.
TYPED_TEST(FloatColumnRange, ValuesOfOneSign) {
    for (TypeParam sign : {TypeParam(1), TypeParam(-1)}) {
        auto xyz = random_rows<TypeParam>(1000, 8);
        // Each value becomes sign × (2 + |x|), at least 2 away from zero, so a zero in the result
        // can only come from an initial value.
        for (auto& x : xyz) x = sign * (2 + std::abs(x));
        expect_same(range_of(xyz, 1), reference(xyz), "one sign");
    }
}
