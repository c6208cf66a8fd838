// Splitting a loop over [0, n) into contiguous blocks run on a few threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <new>
#include <system_error>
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

// Starts a helper thread running job(); throws std::system_error (or
// std::bad_alloc) when the system refuses one.
struct StartThread {
    template <class Job>
    std::thread operator()(Job& job) const {
        return std::thread(std::ref(job));
    }
};

// Calls fn(block, begin, end) for `blocks` contiguous blocks covering [0, n).
// The calling thread and up to blocks - 1 helpers made by `start` take the
// blocks in turn; when the system refuses a helper, the threads already
// running (or the calling one alone) do the rest, so the blocks and what they
// compute stay the same. The first exception thrown by a block (in block
// order) is rethrown after all have ended.
template <class F, class Start = StartThread>
void for_blocks(std::size_t n, std::size_t blocks, F&& fn, Start&& start = Start{}) {
    if (blocks <= 1) {
        fn(std::size_t{0}, std::size_t{0}, n);
        return;
    }
    std::vector<std::exception_ptr> errors(blocks);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
            try {
                fn(b, n * b / blocks, n * (b + 1) / blocks);
            } catch (...) {
                errors[b] = std::current_exception();
            }
        }
    };
    struct Helpers {  // joined whatever happens, never left joinable
        std::vector<std::thread> threads;
        ~Helpers() {
            for (auto& t : threads) t.join();
        }
    } helpers;
    try {
        helpers.threads.reserve(blocks - 1);
        while (helpers.threads.size() < blocks - 1) helpers.threads.push_back(start(work));
    } catch (const std::system_error&) {  // no more threads: those running share the rest
    } catch (const std::bad_alloc&) {
    }
    work();
    for (auto& t : helpers.threads) t.join();
    helpers.threads.clear();
    for (auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace korvo::parallel
