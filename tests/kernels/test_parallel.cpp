/*
 * Tests for_blocks when helper threads cannot start. RefusingStarter starts real threads through
 * StartThread until its quota is used up, then throws the given refusal type. The per-block sums
 * of 0..n-1 from an unhindered run are the reference. With each quota from 0 to blocks - 1, the
 * same sums must come out with each block run exactly once. Block errors must still surface in
 * block order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "kernels/parallel.hpp"

namespace par = korvo::parallel;

namespace {

// Starts real threads until `allowed` have started, then refuses as the
// system does (a thread cap, no room for a stack).
template <class Refusal>
struct RefusingStarter {
    std::size_t allowed;
    std::size_t started = 0;

    template <class Job>
    std::thread operator()(Job& job) {
        // started counts only the starts that succeeded, so after the run it must equal allowed.
        if (started == allowed) throw Refusal();
        ++started;
        return par::StartThread{}(job);
    }
};

struct CapReached : std::system_error {
    // resource_unavailable_try_again is the code std::thread reports when the system refuses a new
    // thread.
    CapReached() : std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)) {}
};

// Per-block sums of 0..n-1 and how often each block ran.
struct BlockSums {
    std::vector<std::uint64_t> sums;
    std::vector<int> runs;
};

template <class... Start>
BlockSums block_sums(std::size_t n, std::size_t blocks, Start&&... start) {
    BlockSums out{std::vector<std::uint64_t>(blocks), std::vector<int>(blocks)};
    par::for_blocks(
        n, blocks,
        [&](std::size_t b, std::size_t begin, std::size_t end) {
            std::uint64_t s = 0;
            for (std::size_t i = begin; i < end; ++i) s += i;
            out.sums[b] = s;
            // runs counts each block's executions, so a block run twice or skipped shows up as a
            // value other than 1.
            ++out.runs[b];
        },
        start...);
    return out;
}

template <class Refusal>
void refused_starts_change_nothing() {
    const std::size_t n = 1000003, blocks = 7;
    const BlockSums all = block_sums(n, blocks);
    // The sum of 0..n-1 is n(n - 1) / 2; for n = 1000003 that product fits easily in 64 bits.
    EXPECT_EQ(std::accumulate(all.sums.begin(), all.sums.end(), std::uint64_t{0}), std::uint64_t{n} * (n - 1) / 2);
    for (std::size_t allowed = 0; allowed < blocks; ++allowed) {
        RefusingStarter<Refusal> start{allowed};
        const BlockSums got = block_sums(n, blocks, start);
        EXPECT_EQ(start.started, allowed);
        EXPECT_EQ(got.sums, all.sums) << allowed << " helpers";
        EXPECT_EQ(got.runs, std::vector<int>(blocks, 1)) << allowed << " helpers";
    }
}

}  // namespace

TEST(ForBlocks, RefusedThreadsLeaveTheWorkToThoseRunning) {
    refused_starts_change_nothing<CapReached>();
    refused_starts_change_nothing<std::bad_alloc>();
}

TEST(ForBlocks, FirstErrorInBlockOrderWhenThreadsAreRefused) {
    // Blocks 2, 3 and 4 throw. With no helper or with two, block 2's error is still the one that
    // must come out.
    for (std::size_t allowed : {0, 2}) {
        RefusingStarter<CapReached> start{allowed};
        try {
            par::for_blocks(
                100, 5,
                [](std::size_t b, std::size_t, std::size_t) {
                    if (b >= 2) throw std::runtime_error("block " + std::to_string(b));
                },
                start);
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "block 2");
        }
    }
}
