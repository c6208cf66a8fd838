// Identifier colours of a 2000 x 2000 section and the decode of one click.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kernels/picking.hpp"

namespace {

void BM_IdentifierColours(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0)) * state.range(0);
    std::vector<float> out(4 * n);
    for (auto _ : state) {
        korvo::picking::identifier_colours(n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IdentifierColours)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_DecodeClick(benchmark::State& state) {
    // Centre on the background: the fallback counts the block.
    std::vector<std::uint8_t> block(25 * 4, 0);
    for (int i : {0, 1, 5, 6, 7}) block[4 * i] = 9;
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvo::picking::picked_item(block.data(), 25, 4000000));
    }
}
BENCHMARK(BM_DecodeClick);

}  // namespace

// kernel_bench links every bench file into one program: a weak main, so a
// file that brings its own main (BENCHMARK_MAIN) takes precedence.
__attribute__((weak)) int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
