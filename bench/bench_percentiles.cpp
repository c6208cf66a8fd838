// The percentile kernel alone, without the interpreter: five percentiles of
// a 400 x 400 x 500 cube (80 million samples) of normal values, float32 and
// float64, and of the same values rounded to a few hundred int16 levels (ties).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "kernels/percentiles.hpp"

namespace {

constexpr std::size_t kSamples = 400 * 400 * 500;

template <class T>
const std::vector<T>& samples() {
    static const std::vector<T> values = [] {
        std::mt19937_64 rng(1);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<T> v(kSamples);
        for (auto& x : v) {
            const double d = normal(rng);
            x = std::is_integral_v<T> ? static_cast<T>(std::round(d * 100)) : static_cast<T>(d);
        }
        return v;
    }();
    return values;
}

template <class T>
void BM_Percentiles(benchmark::State& state) {
    const auto& values = samples<T>();
    const double pcts[] = {0, 10, 50, 90, 100};
    double out[5];
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvo::percentiles::percentiles(values.data(), values.size(), pcts, 5, out));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSamples * sizeof(T)));
}
BENCHMARK_TEMPLATE(BM_Percentiles, float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Percentiles, double)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Percentiles, std::int16_t)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
