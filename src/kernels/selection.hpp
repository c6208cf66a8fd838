// Selecting items by a flag per item: the flags of a closed value range, and
// the compaction of any number of arrays to the flagged items, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvo::selection {

// mask[i] = lo <= C(v[i]) and C(v[i]) <= hi, both compared in C (a NaN
// value or bound gives 0). Item i is at v[i * stride] (stride in elements).
// Returns the number of flagged items.
template <class T, class C>
std::size_t range_mask(const T* v, std::size_t n, std::ptrdiff_t stride, C lo, C hi, std::uint8_t* mask,
                       unsigned threads = 0);

// The flagged items of n, split into blocks that are copied in parallel;
// made once and used for every array cut to the same items.
class Selection {
public:
    // `mask`: n flags (nonzero keeps the item); kept alive by the caller
    // while the selection is used. `threads` 0 takes the hardware's count.
    Selection(const std::uint8_t* mask, std::size_t n, unsigned threads = 0);

    std::size_t input_size() const { return n_; }
    std::size_t size() const { return offsets_.back(); }  // flagged items

    // Copies the flagged items of an array of n items into `dst` (size()
    // items, contiguous), in their order. Item i is `itemsize` bytes at
    // src + i * stride (stride in bytes, may differ from itemsize).
    void gather(const void* src, std::ptrdiff_t stride, std::size_t itemsize, void* dst) const;

private:
    const std::uint8_t* mask_;
    std::size_t n_;
    std::vector<std::size_t> offsets_;  // first output item of each block; last = size()
};

}  // namespace korvo::selection
