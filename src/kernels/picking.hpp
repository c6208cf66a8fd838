// Picking by identifier colours: a visual is drawn once with every item
// coloured by its identifier, the pixels around the click are read back and
// decoded to the item drawn there.
//
// Items are numbered 1..n; 0 means "no item". Identifier k is a 32-bit
// unsigned integer whose four bytes, least significant first, are the red,
// green, blue and alpha of its colour (each byte / 255 as a float). A pixel
// read back as four bytes gives the identifier again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo::picking {

// Pixels read around a click: (2 * click_radius + 1)^2, the click at the centre.
constexpr int click_radius = 2;
constexpr std::size_t block_side = 2 * click_radius + 1;

// Largest item count that identifiers can number.
constexpr std::uint64_t max_items = 0xFFFFFFFFull;

// Writes the colours of items 1..n into `out` (n rows of 4 floats: red,
// green, blue, alpha). n above max_items is std::invalid_argument.
void identifier_colours(std::uint64_t n, float* out);

// The identifier drawn in one pixel (4 bytes: red, green, blue, alpha).
inline std::uint32_t pixel_identifier(const std::uint8_t* rgba) {
    return static_cast<std::uint32_t>(rgba[0]) | static_cast<std::uint32_t>(rgba[1]) << 8 |
           static_cast<std::uint32_t>(rgba[2]) << 16 | static_cast<std::uint32_t>(rgba[3]) << 24;
}

// Decodes `count` pixels (4 bytes each, row by row) read around a click whose
// pixel is at index count / 2: that pixel's identifier when it is not 0;
// otherwise the most frequent nonzero identifier of the block (of equal
// counts the largest), or 0 when the block holds only background.
// An empty block is std::invalid_argument.
std::uint32_t decode_block(const std::uint8_t* rgba, std::size_t count);

// The item (1..n_items) picked in the block, or 0 for a miss: the decoded
// identifier when it numbers one of the items. A nonzero clicked pixel that
// numbers no item (another visual drawn there) is a miss without looking at
// its neighbours.
std::uint64_t picked_item(const std::uint8_t* rgba, std::size_t count, std::uint64_t n_items);

}  // namespace korvo::picking
