/*
 * Turns item numbers into colours for a picking draw and back again. identifier_colours writes
 * each item's colour from its 1-based identifier. decode_block reads one identifier from a block
 * of read-back pixels, preferring the clicked pixel. picked_item keeps that identifier only when
 * it numbers one of the items.
 */
#include "kernels/picking.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korvo::picking {

void identifier_colours(std::uint64_t n, float* out) {
    if (n > max_items) throw std::invalid_argument("too many items to number with 32-bit identifiers");
    // One float per byte value, so the loop only shifts and indexes.
    float byte_colour[256];
    for (int b = 0; b < 256; ++b) byte_colour[b] = static_cast<float>(b) / 255.0f;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Item i gets identifier i + 1, which leaves 0 for background; e.g. i = 299 gives 300 =
        // 0x12C, so red 44/255, green 1/255, blue and alpha 0.
        const auto id = static_cast<std::uint32_t>(i + 1);
        float* px = out + 4 * i;
        px[0] = byte_colour[id & 0xFFu];
        px[1] = byte_colour[(id >> 8) & 0xFFu];
        px[2] = byte_colour[(id >> 16) & 0xFFu];
        px[3] = byte_colour[id >> 24];
    }
}

std::uint32_t decode_block(const std::uint8_t* rgba, std::size_t count) {
    if (count == 0) throw std::invalid_argument("no pixels to decode");
    // For the 5 by 5 block this is index 12, the clicked pixel; a hit there skips the vote below.
    const std::uint32_t centre = pixel_identifier(rgba + 4 * (count / 2));
    if (centre != 0) return centre;

    std::vector<std::uint32_t> ids(count);
    for (std::size_t i = 0; i < count; ++i) ids[i] = pixel_identifier(rgba + 4 * i);
    // Sorting puts equal identifiers next to each other, so each run's length is its count.
    std::sort(ids.begin(), ids.end());
    std::uint32_t best = 0;
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < count;) {
        std::size_t j = i;
        while (j < count && ids[j] == ids[i]) ++j;
        // Ascending values: `>=` lets the larger of equal counts win.
        if (ids[i] != 0 && j - i >= best_count) {
            best = ids[i];
            best_count = j - i;
        }
        i = j;
    }
    return best;
}

std::uint64_t picked_item(const std::uint8_t* rgba, std::size_t count, std::uint64_t n_items) {
    const std::uint32_t id = decode_block(rgba, count);
    return (id != 0 && id <= n_items) ? id : 0;
}

}  // namespace korvo::picking
