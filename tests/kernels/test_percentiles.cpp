/*
 * Checks the percentiles kernel against a sorted-copy reference that repeats numpy's linear
 * interpolation step by step, for float, double and every integer width. values_of builds samples
 * of a named kind and size, seeded by the size. expect_numpys runs the kernel and requires each
 * result to equal the reference or both to be NaN. It also requires the input bytes to be left
 * unchanged. Further tests pin integer wraparound, zero signs, NaN and empty input, out-of-range
 * percentiles, and inputs of millions of values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/percentiles.hpp"

using korvo::percentiles::percentiles;

namespace {

// numpy's linear percentile from a sorted copy: virtual index (n - 1) q, the
// last sample (weight + 1) at or past the end, the difference in the element
// type (integers wrap), a + d t below weight 0.5 and b - d (1 - t) from it.
template <class T>
std::vector<double> sorted_reference(std::vector<T> sorted, const std::vector<double>& pcts) {
    std::sort(sorted.begin(), sorted.end());
    const double last = static_cast<double>(sorted.size()) - 1.0;
    std::vector<double> out;
    for (double pct : pcts) {
        const double vi = last * (pct / 100.0);
        // For a single sample last is 0, so every percentile takes the end case and returns that
        // sample.
        const bool end = vi >= last;
        const auto prev = static_cast<std::size_t>(end ? last : std::floor(vi));
        const auto next = end ? prev : prev + 1;
        // Past the last index the weight becomes vi + 1, which is at least 1, and both neighbours
        // are the last sample, so d is 0. For {1, 2, 3, 4} at 100, vi is 3 and t is 4, and b - d
        // (1 - t) gives 4.
        const double t = end ? vi + 1.0 : vi - std::floor(vi);
        const T a = sorted[prev], b = sorted[next];
        T d;
        if constexpr (std::is_integral_v<T>) {
            using U = std::make_unsigned_t<T>;
            // Subtracting as unsigned and casting back gives the wrapped difference with no signed
            // overflow: for int16 values -30000 and 30000 it is -5536, not 60000.
            d = static_cast<T>(static_cast<U>(static_cast<U>(b) - static_cast<U>(a)));
        } else {
            d = b - a;
        }
        // The side counted from changes the rounding. For {1, 2, 3, 4} at 90, vi is 2.7, giving 4
        // - 1 * 0.3 = 3.7. At 10, vi is 0.3, giving 1 + 1 * 0.3 = 1.3.
        out.push_back(t >= 0.5 ? double(b) - double(d) * (1.0 - t) : double(a) + double(d) * t);
    }
    return out;
}

// Equal as numpy's results: the same double, NaN for NaN, a zero of either sign for a zero.
void expect_same(const std::vector<double>& got, const std::vector<double>& expected, const std::string& what) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // == alone lets -0.0 match +0.0, so zero signs are checked only in
        // ZerosOfOneSignGiveNumpysSignedZeros.
        EXPECT_TRUE(got[i] == expected[i] || (std::isnan(got[i]) && std::isnan(expected[i])))
            << what << " at " << i << ": " << got[i] << " vs " << expected[i];
    }
}

// Both ends, the middle, and fractional percentiles such as 0.1 and 33.3 whose virtual index falls
// between two samples.
const std::vector<double> kPcts = {0, 10, 50, 90, 100, 0.1, 25, 33.3, 75, 99.9};

template <class T>
void expect_numpys(const std::vector<T>& values, const std::string& what) {
    // This copy is compared bit for bit by memcmp below, so even a rewritten -0.0 or a changed NaN
    // payload counts as a change.
    const std::vector<T> before = values;
    std::vector<double> out(kPcts.size());
    // Every value set reaching here is nonempty and NaN-free, so the kernel must return true.
    ASSERT_TRUE(percentiles(values.data(), values.size(), kPcts.data(), kPcts.size(), out.data())) << what;
    expect_same(out, sorted_reference(values, kPcts), what);
    EXPECT_EQ(std::memcmp(before.data(), values.data(), values.size() * sizeof(T)), 0) << what << ": input changed";
}

// n values of one kind.
template <class T>
std::vector<T> values_of(const std::string& kind, std::size_t n, unsigned seed) {
    // The same kind, size and seed always give the same values, so any failure repeats.
    std::mt19937_64 rng(seed);
    std::vector<T> v(n);
    auto pick = [&](std::initializer_list<double> from) {
        for (auto& x : v) x = static_cast<T>(from.begin()[rng() % from.size()]);
    };
    if (kind == "equal") {
        std::fill(v.begin(), v.end(), static_cast<T>(5));
    } else if (kind == "ties") {
        pick({0, 1, 2, 3});
    } else if (kind == "spread") {
        if constexpr (std::is_integral_v<T>) {
            for (auto& x : v) x = static_cast<T>(rng());  // the whole range of the type
        } else {
            std::normal_distribution<T> normal(0, 50);
            for (auto& x : v) x = normal(rng);
        }
    } else if (kind == "narrow") {
        // a few top bits for millions of values: bins refined pass after pass
        std::uniform_real_distribution<double> u(1.0, 1.001);
        for (auto& x : v) x = static_cast<T>(u(rng));
    } else if (kind == "neighbours") {
        // three adjacent values only: told apart by the last bit of their keys
        const T one = 1, two = std::nextafter(one, T(2)), three = std::nextafter(two, T(2));
        for (auto& x : v) x = (rng() % 3 == 0) ? one : (rng() % 2 ? two : three);
    } else if (kind == "signed zeros") {
        // Both zero signs, which compare equal, mixed with one positive value.
        pick({-0.0, 0.0, 0.0, 1.0});
    } else if (kind == "infinities") {
        const double inf = std::numeric_limits<double>::infinity();
        // Infinities of both signs as the extreme samples, with finite values between them.
        pick({-inf, inf, -1.0, 3.0});
    } else if (kind == "subnormals") {
        const T tiny = std::numeric_limits<T>::denorm_min();
        // Multiples -40 to 40 of the smallest subnormal, with zero when the draw is 40, so every
        // value is subnormal or zero.
        for (auto& x : v) x = tiny * static_cast<T>(static_cast<int>(rng() % 81) - 40);
    }
    return v;
}

template <class T>
void expect_numpys_for(const std::vector<std::string>& kinds, const std::vector<std::size_t>& sizes) {
    for (const auto& kind : kinds) {
        // The size doubles as the seed, so each size gets its own values while all kinds at one
        // size share a seed.
        for (std::size_t n : sizes) expect_numpys(values_of<T>(kind, n, static_cast<unsigned>(n)), kind + " " + std::to_string(n));
    }
}

// From a single sample, through the two- and three-sample cases, up to tens of thousands of
// values.
const std::vector<std::size_t> kSmall = {1, 2, 3, 1000, 70'000};

}  // namespace

TEST(Percentiles, FloatsOfEveryKindAsNumpy) {
    const std::vector<std::string> kinds = {"equal", "ties", "spread", "signed zeros", "infinities", "subnormals"};
    expect_numpys_for<float>(kinds, kSmall);
    expect_numpys_for<double>(kinds, kSmall);
    // millions: counted on every core, refined down to the last key bit where needed
    expect_numpys_for<float>({"spread", "narrow", "neighbours", "ties"}, {3'000'001});
    expect_numpys_for<double>({"spread", "narrow", "neighbours"}, {3'000'001});
}

TEST(Percentiles, IntegersOfEveryWidthAsNumpy) {
    const std::vector<std::string> kinds = {"equal", "ties", "spread"};
    expect_numpys_for<std::int16_t>(kinds, kSmall);
    expect_numpys_for<std::uint8_t>(kinds, kSmall);
    expect_numpys_for<std::int8_t>(kinds, kSmall);
    expect_numpys_for<std::uint16_t>(kinds, kSmall);
    expect_numpys_for<std::int32_t>(kinds, kSmall);
    expect_numpys_for<std::uint32_t>(kinds, kSmall);
    expect_numpys_for<std::int64_t>(kinds, kSmall);
    expect_numpys_for<std::uint64_t>(kinds, kSmall);
    expect_numpys_for<std::int16_t>({"spread"}, {3'000'001});
    expect_numpys_for<std::int64_t>({"spread"}, {3'000'001});
}

TEST(Percentiles, IntegerDifferencesWrapAsNumpys) {
    // numpy subtracts the two neighbours in the element type: 30000 - -30000 is -5536 in int16
    const std::int16_t pair[] = {30000, -30000};
    const double half[] = {50, 25};
    double out[2];
    ASSERT_TRUE(percentiles(pair, 2, half, 2, out));
    // At 50 the weight is 0.5, so the result counts back from 30000: 30000 - (-5536 * 0.5) =
    // 32768, above both samples.
    EXPECT_EQ(out[0], 32768.0);
    // At 25 the weight is 0.25, so the result counts forward from -30000 with the same wrapped
    // difference.
    EXPECT_EQ(out[1], -30000.0 - 5536.0 * 0.25);
}

TEST(Percentiles, ZerosOfOneSignGiveNumpysSignedZeros) {
    // All samples alike, numpy's arithmetic alone fixes the sign: -0.0 - +0.0 * 0.5 is -0.0.
    for (std::size_t n : {std::size_t{2}, std::size_t{3}, std::size_t{100'000}}) {
        for (float zero : {-0.0f, 0.0f}) {
            const std::vector<float> v(n, zero);
            std::vector<double> out(kPcts.size());
            ASSERT_TRUE(percentiles(v.data(), n, kPcts.data(), kPcts.size(), out.data()));
            const std::vector<double> expected = sorted_reference(v, kPcts);
            for (std::size_t i = 0; i < out.size(); ++i) {
                // With all samples -0.0, percentile 0 has weight 0, and a + d t is -0.0 + +0.0,
                // which is +0.0. The expected sign therefore varies by percentile and is read from
                // the reference.
                EXPECT_TRUE(out[i] == 0 && std::signbit(out[i]) == std::signbit(expected[i])) << n << " " << kPcts[i];
            }
        }
    }
}

TEST(Percentiles, AnyNaNAmongMillionsIsReported) {
    const double pcts[] = {0, 50, 100};
    double out[3];
    for (std::size_t at : {std::size_t{0}, std::size_t{1'234'567}, std::size_t{2'999'999}}) {
        std::vector<double> v = values_of<double>("spread", 3'000'000, 1);
        // Either sign of NaN, at the first, a middle or the last of three million positions, must
        // make the call return false.
        v[at] = -std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE(percentiles(v.data(), v.size(), pcts, 3, out)) << at;
        v[at] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE(percentiles(v.data(), v.size(), pcts, 3, out)) << at;
    }
}

TEST(Percentiles, LinearInterpolationAsNumpy) {
    const double pcts[] = {0, 10, 50, 90, 100};
    double out[5];
    const float four[] = {4, 2, 1, 3};
    ASSERT_TRUE(percentiles(four, 4, pcts, 5, out));
    EXPECT_EQ(out[0], 1.0);
    // vi is 0.3 between 1 and 2, and the double arithmetic leaves a rounding error, hence the
    // tolerance.
    EXPECT_NEAR(out[1], 1.3, 1e-12);
    EXPECT_EQ(out[2], 2.5);
    EXPECT_NEAR(out[3], 3.7, 1e-12);
    EXPECT_EQ(out[4], 4.0);
    std::vector<double> hundred(101);
    // 101 samples from 100 down to 0: the virtual index equals the percentile, so each result is
    // exact even though the input is unsorted.
    for (int i = 0; i < 101; ++i) hundred[i] = 100 - i;
    ASSERT_TRUE(percentiles(hundred.data(), hundred.size(), pcts, 5, out));
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{0, 10, 50, 90, 100}));
}

TEST(Percentiles, LeavesNaNAndEmptyInputToTheCaller) {
    const double pcts[] = {50};
    double out[1];
    const float with_nan[] = {1, NAN, 2};
    EXPECT_FALSE(percentiles(with_nan, 3, pcts, 1, out));
    // A count of zero is refused like NaN input, with false rather than an exception.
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
    // Rounding to eighths makes many samples share each value.
    for (auto& x : values) x = std::round(dist(rng) * 8.0f) / 8.0f;  // many ties
    const std::vector<double> pcts = {0, 10, 50, 90, 100};
    std::vector<double> out(pcts.size());
    ASSERT_TRUE(percentiles(values.data(), values.size(), pcts.data(), pcts.size(), out.data()));
    expect_same(out, sorted_reference(values, pcts), "ties 5000003");
}
