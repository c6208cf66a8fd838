/*
 * Checks the picking kernels. identifier_colours stores each item's id in its colour bytes, least
 * significant first. decode_block takes one id from a block of read-back pixels, and picked_item
 * maps that id to an item number. pixel and block build the RGBA bytes as the GPU returns them.
 * reference_decode restates the fallback so that random blocks can be compared against it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "kernels/picking.hpp"

namespace pk = korvo::picking;

namespace {

// One pixel of a given identifier, as the GPU writes it back.
std::array<std::uint8_t, 4> pixel(std::uint32_t id) {
    // Byte k of the id goes to channel k, so id 256 becomes (0, 1, 0, 0).
    return {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id >> 16),
            static_cast<std::uint8_t>(id >> 24)};
}

std::vector<std::uint8_t> block(const std::vector<std::uint32_t>& ids) {
    std::vector<std::uint8_t> out;
    for (auto id : ids) {
        auto p = pixel(id);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The fallback written as the numpy steps: distinct values ascending with
// their counts, a stable sort by count, then the last value, or the
// second-last when the last is 0.
std::uint32_t reference_decode(const std::vector<std::uint32_t>& ids) {
    // For 25 pixels the centre is index 12, the clicked pixel; any nonzero id there is returned at
    // once.
    const std::uint32_t centre = ids[ids.size() / 2];
    if (centre != 0) return centre;
    std::map<std::uint32_t, std::size_t> counts;
    for (auto id : ids) ++counts[id];
    std::vector<std::pair<std::uint32_t, std::size_t>> items(counts.begin(), counts.end());
    // The map yields ids in ascending order, and a stable sort by count keeps that order among
    // equal counts. The back is therefore the largest id with the highest count.
    std::stable_sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.second < b.second; });
    if (items.back().first != 0) return items.back().first;
    // When 0 is most frequent the second-last entry wins: counts 0:23, 5:1, 9:1 sort to 5, 9, 0,
    // so 9 is returned.
    return items.size() >= 2 ? items[items.size() - 2].first : 0;
}

}  // namespace

TEST(IdentifierColours, BytesLeastSignificantFirstOver255) {
    const std::uint64_t n = 70000;
    std::vector<float> c(4 * n);
    pk::identifier_colours(n, c.data());
    // Item index i is written at id i + 1, leaving id 0 for the background.
    auto at = [&](std::uint64_t id, int ch) { return c[4 * (id - 1) + ch]; };
    EXPECT_FLOAT_EQ(at(1, 0), 1.0f / 255);
    EXPECT_EQ(at(1, 1), 0.0f);
    EXPECT_EQ(at(1, 3), 0.0f);
    EXPECT_EQ(at(256, 0), 0.0f);
    EXPECT_FLOAT_EQ(at(256, 1), 1.0f / 255);
    EXPECT_FLOAT_EQ(at(257, 0), 1.0f / 255);
    EXPECT_FLOAT_EQ(at(257, 1), 1.0f / 255);
    EXPECT_FLOAT_EQ(at(65536, 2), 1.0f / 255);
    // Every colour written to 8-bit channels (round to nearest) reads back as its id.
    for (std::uint64_t id = 1; id <= n; ++id) {
        std::uint8_t px[4];
        // lround of value times 255 mimics an 8-bit render target, so the round trip also covers
        // float rounding for every id up to 70000.
        for (int ch = 0; ch < 4; ++ch) px[ch] = static_cast<std::uint8_t>(std::lround(at(id, ch) * 255.0f));
        ASSERT_EQ(pk::pixel_identifier(px), id);
    }
}

TEST(IdentifierColours, RefusesMoreItemsThanIdentifiers) {
    float dummy[4];
    EXPECT_THROW(pk::identifier_colours(pk::max_items + 1, dummy), std::invalid_argument);
    EXPECT_NO_THROW(pk::identifier_colours(0, dummy));
}

TEST(DecodeBlock, CentreFallbackAndBackground) {
    struct Case { std::vector<std::uint32_t> ids; std::uint32_t expected; const char* what; };
    std::vector<std::uint32_t> zeros(25, 0);
    auto with = [&](std::vector<std::pair<int, std::uint32_t>> sets) {
        auto v = zeros;
        for (auto [i, id] : sets) v[i] = id;
        return v;
    };
    // In the last case the top byte stays in the decoded id and is not stripped.
    const Case cases[] = {
        {with({{12, 7}, {0, 9}, {1, 9}}), 7, "clicked pixel wins"},
        {with({{0, 5}, {1, 5}, {2, 9}}), 5, "most frequent nonzero neighbour"},
        {with({{0, 5}, {1, 9}}), 9, "equal counts: the larger"},
        {zeros, 0, "background only"},
        {with({{12, 0xFF000001u}}), 0xFF000001u, "opaque pixel decodes as is"},
    };
    for (const auto& c : cases) {
        auto b = block(c.ids);
        EXPECT_EQ(pk::decode_block(b.data(), c.ids.size()), c.expected) << c.what;
    }
    // Nonzero ids outnumbering the background.
    std::vector<std::uint32_t> many(25, 4);
    many[12] = 0;
    auto b = block(many);
    EXPECT_EQ(pk::decode_block(b.data(), 25), 4u);
    // An empty block throws rather than reporting the background.
    EXPECT_THROW(pk::decode_block(b.data(), 0), std::invalid_argument);
}

TEST(DecodeBlock, MatchesTheNumpyStepsOnRandomBlocks) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> value(0, 4), coin(0, 2);
    for (int trial = 0; trial < 5000; ++trial) {
        std::vector<std::uint32_t> ids(25);
        // Two of three pixels are forced to 0, and value can draw 0 too, so background dominates
        // most blocks.
        for (auto& id : ids) id = coin(rng) ? 0 : static_cast<std::uint32_t>(value(rng));
        // Every third trial clears the centre to force the fallback path.
        if (trial % 3 == 0) ids[12] = 0;
        auto b = block(ids);
        ASSERT_EQ(pk::decode_block(b.data(), ids.size()), reference_decode(ids)) << "trial " << trial;
    }
}

TEST(PickedItem, RangeTest) {
    struct Case { std::vector<std::uint32_t> ids; std::uint64_t n; std::uint64_t expected; };
    std::vector<std::uint32_t> zeros(25, 0);
    auto centre = [&](std::uint32_t id) { auto v = zeros; v[12] = id; return v; };
    auto edge = [&](std::uint32_t id) { auto v = zeros; v[0] = id; v[1] = id; return v; };
    // With 6 items, ids 1 to 6 map to themselves and 7 gives 0. In the last case the centre id is
    // nonzero, so the edge pixels are never consulted, and that id is above 6, so the result is 0.
    const Case cases[] = {
        {centre(1), 6, 1},   {centre(6), 6, 6},       {centre(7), 6, 0},  // last item, one past
        {edge(3), 6, 3},     {zeros, 6, 0},                               // fallback, miss
        {[&] { auto v = edge(3); v[12] = 0xFF202020u; return v; }(), 6, 0},  // another visual: no fallback
    };
    for (const auto& c : cases) {
        auto b = block(c.ids);
        EXPECT_EQ(pk::picked_item(b.data(), c.ids.size(), c.n), c.expected);
    }
}
