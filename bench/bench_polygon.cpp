// The even-odd test in bulk (10 million points against a 10,000-vertex
// polygon) and the selection kernels (flags of a range and the compaction of
// 10 million items), alone, without the interpreter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kernels/polygon.hpp"
#include "kernels/selection.hpp"

namespace {

constexpr std::size_t kPoints = 10'000'000;

// A digitised outline (wavy, a little noise) or, with `star`, a zigzag of
// random radii that a horizontal line crosses thousands of times.
std::vector<double> polygon(std::size_t m, bool star) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> radius(0.6, 1.0), noise(-0.005, 0.005);
    std::vector<double> poly;
    for (std::size_t i = 0; i < m; ++i) {
        const double a = 2 * M_PI * double(i) / double(m);
        const double r = star ? radius(rng) : 0.8 + 0.15 * std::sin(5 * a) + noise(rng);
        poly.push_back(r * std::cos(a));
        poly.push_back(r * std::sin(a));
    }
    return poly;
}

const std::vector<double>& points() {
    static const std::vector<double> pts = [] {
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> u(-1.1, 1.1);
        std::vector<double> p(3 * kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            p[3 * i] = u(rng);
            p[3 * i + 1] = u(rng);
            p[3 * i + 2] = 0.0;
        }
        return p;
    }();
    return pts;
}

void BM_EvenOddInside(benchmark::State& state) {
    const auto poly = polygon(static_cast<std::size_t>(state.range(0)), state.range(2) != 0);
    const auto& pts = points();
    std::vector<std::uint8_t> inside(kPoints);
    for (auto _ : state) {
        korvo::polygon::even_odd_inside(poly.data(), poly.size() / 2, pts.data(), kPoints, 3, inside.data(),
                                        static_cast<unsigned>(state.range(1)));
        benchmark::DoNotOptimize(inside.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
// vertices, threads (0: all), star
BENCHMARK(BM_EvenOddInside)
    ->Args({10000, 0, 0})
    ->Args({10000, 1, 0})
    ->Args({10000, 0, 1})
    ->Args({10000, 1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_RangeFlagsAndCompaction(benchmark::State& state) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> values(kPoints);
    for (auto& v : values) v = u(rng);
    std::vector<std::uint8_t> mask(kPoints);
    std::vector<double> out(kPoints);
    for (auto _ : state) {
        korvo::selection::range_mask(values.data(), kPoints, 1, 0.2, 0.8, mask.data());
        const korvo::selection::Selection kept(mask.data(), kPoints);
        kept.gather(values.data(), sizeof(double), sizeof(double), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RangeFlagsAndCompaction)->Unit(benchmark::kMillisecond);

}  // namespace
