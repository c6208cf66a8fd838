// Splitting a loop over [0, n) into contiguous blocks run on a few threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace korvo::parallel {

// Threads the hardware runs at once (at least 1).
inline unsigned hardware_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Number of blocks for n items: `threads` (0: the hardware's count), fewer
// when a block would hold less than `grain` items; at least 1.
inline std::size_t block_count(std::size_t n, unsigned threads, std::size_t grain) {
    std::size_t t = threads ? threads : hardware_threads();
    if (grain > 0) t = std::min(t, std::max<std::size_t>(1, n / grain));
    return std::max<std::size_t>(1, t);
}

// Calls fn(block, begin, end) for `blocks` contiguous blocks covering [0, n),
// block b on its own thread (the first on the calling one). The first
// exception thrown by a block is rethrown after all have ended.
template <class F>
void for_blocks(std::size_t n, std::size_t blocks, F&& fn) {
    if (blocks <= 1) {
        fn(std::size_t{0}, std::size_t{0}, n);
        return;
    }
    std::vector<std::exception_ptr> errors(blocks);
    auto run = [&](std::size_t b) {
        try {
            fn(b, n * b / blocks, n * (b + 1) / blocks);
        } catch (...) {
            errors[b] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(blocks - 1);
    for (std::size_t b = 1; b < blocks; ++b) pool.emplace_back(run, b);
    run(0);
    for (auto& t : pool) t.join();
    for (auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace korvo::parallel
