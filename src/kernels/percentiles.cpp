// numpy's linear percentiles of a whole array, read in place on all cores.
//
// Each value maps to an unsigned key of its width whose order is the values'
// order (floats: negatives get every bit flipped, the rest the sign bit;
// signed integers: the sign bit flipped). A first pass counts the keys by
// their top bits; the counts tell which bin holds each wanted rank and its
// rank within that bin. A bin still too large is counted again by its next
// bits on a later pass; a small one has its keys gathered on the next pass and
// the rank is selected among them. Bins whose keys are all one (and ranks at
// either end of a bin) are settled by the bin's least and greatest key. So the
// memory beyond the input is a few counters per thread plus the gathered
// keys, at most a small fraction of the input; the values are never written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "kernels/parallel.hpp"
#include "kernels/volume.hpp"

namespace korvo::volume {

namespace {

template <std::size_t N> struct Unsigned;
template <> struct Unsigned<1> { using type = std::uint8_t; };
template <> struct Unsigned<2> { using type = std::uint16_t; };
template <> struct Unsigned<4> { using type = std::uint32_t; };
template <> struct Unsigned<8> { using type = std::uint64_t; };

// The order-preserving key of a value and back.
template <class T>
struct Order {
    using K = typename Unsigned<sizeof(T)>::type;
    static constexpr int bits = 8 * sizeof(T);
    static constexpr K top = static_cast<K>(K{1} << (bits - 1));

    static K key(T x) {
        K u;
        std::memcpy(&u, &x, sizeof u);
        if constexpr (std::is_floating_point_v<T>) {
            const K negative = static_cast<K>(K{0} - static_cast<K>(u >> (bits - 1)));  // all ones below zero
            return static_cast<K>(u ^ (negative | top));
        } else if constexpr (std::is_signed_v<T>) {
            return static_cast<K>(u ^ top);
        } else {
            return u;
        }
    }

    static T value(K k) {
        K u = k;
        if constexpr (std::is_floating_point_v<T>) {
            u = (k & top) ? static_cast<K>(k ^ top) : static_cast<K>(~k);
        } else if constexpr (std::is_signed_v<T>) {
            u = static_cast<K>(k ^ top);
        }
        T x;
        std::memcpy(&x, &u, sizeof x);
        return x;
    }
};

constexpr int kFirstBits = 16;        // first pass: 64 Ki counters a block (256 KB, in cache)
constexpr int kNextBits = 12;         // later passes: 4 Ki counters a bin and block
constexpr std::size_t kGrain = 1 << 16;
constexpr std::size_t kMinGather = 1 << 16;  // a bin this small is always gathered

// A bin: the keys lo .. lo + span, span + 1 a power of two (2^shift).
template <class K>
struct Bin {
    K lo = 0, span = 0;
    int shift = 0;
    std::uint64_t count = 0;        // keys in the bin
    bool gather = false;            // gathered on the next pass, else counted by its next bits
    int sub_bits = 0;               // counting: bits of the sub-bin index
    std::vector<std::uint32_t> counts;        // counting: blocks x 2^sub_bits
    std::vector<std::uint64_t> from;          // gathering a sub-bin: each block's first slot in keys (blocks + 1)
    std::vector<K> keys;                      // gathering: the bin's keys
    std::vector<K> lows, highs;               // each block's least and greatest key in the bin
    std::vector<std::uint8_t> overflow;       // a block met more keys than counted before
};

// One pass over the values: every key falling in a pending bin is counted by
// its sub-bin or gathered. Keys are made and matched against the bins a chunk
// at a time in plain loops the compiler vectorises; bins are disjoint, so a
// key matches one at most, and most keys match none.
template <class T>
void scan(const T* values, std::size_t n, std::size_t blocks, std::vector<Bin<typename Order<T>::K>>& bins) {
    using K = typename Order<T>::K;
    using Tag = std::conditional_t<sizeof(K) >= 4, K, std::uint32_t>;  // bin number + 1, 0 for none
    constexpr std::size_t kChunk = 256;
    for (auto& bin : bins) {
        bin.lows.assign(blocks, std::numeric_limits<K>::max());
        bin.highs.assign(blocks, 0);
        bin.overflow.assign(blocks, 0);
        if (bin.gather) {
            bin.keys.resize(static_cast<std::size_t>(bin.count));
        } else {
            bin.sub_bits = std::min(bin.shift, bin.shift == Order<T>::bits ? kFirstBits : kNextBits);
            bin.counts.assign(blocks << bin.sub_bits, 0);
        }
    }
    const bool everything = bins.size() == 1 && bins[0].span == std::numeric_limits<K>::max();
    parallel::for_blocks(n, blocks, [&](std::size_t b, std::size_t begin, std::size_t end) {
        struct Probe {
            K low, high;
            int down;               // counting: shift of the sub-bin index
            std::uint32_t* counts;  // counting, else null
            K* out;                 // gathering: next slot and end of the block's share
            K* stop;
        };
        std::vector<Probe> probes;
        std::vector<K> los, spans;
        for (auto& bin : bins) {
            Probe p{std::numeric_limits<K>::max(), 0, bin.shift - bin.sub_bits, nullptr, nullptr, nullptr};
            if (bin.gather) {
                // all the keys: each block's own share; else as counted on the pass before
                p.out = bin.keys.data() + (everything ? begin : bin.from[b]);
                p.stop = bin.keys.data() + (everything ? end : bin.from[b + 1]);
            } else {
                p.counts = bin.counts.data() + (b << bin.sub_bits);
            }
            probes.push_back(p);
            los.push_back(bin.lo);
            spans.push_back(bin.span);
        }
        bool overflow = false;
        K keys[kChunk];
        Tag hit[kChunk];
        T tail[kChunk];
        for (std::size_t at = begin; at < end; at += kChunk) {
            // Loops over whole chunks have a fixed count and vectorise; the
            // last chunk is padded with copies of its first value, which
            // change no least or greatest key and are neither counted nor gathered.
            const std::size_t len = std::min(kChunk, end - at);
            const T* v = values + at;
            if (len < kChunk) {
                std::copy(v, v + len, tail);
                std::fill(tail + len, tail + kChunk, v[0]);
                v = tail;
            }
            for (std::size_t i = 0; i < kChunk; ++i) keys[i] = Order<T>::key(v[i]);
            if (everything) {
                Probe& p = probes[0];
                K low = p.low, high = p.high;
                for (std::size_t i = 0; i < kChunk; ++i) low = std::min(low, keys[i]);
                for (std::size_t i = 0; i < kChunk; ++i) high = std::max(high, keys[i]);
                p.low = low;
                p.high = high;
                if (p.counts) {
                    std::uint32_t* const counts = p.counts;
                    const int down = p.down;
                    for (std::size_t i = 0; i < len; ++i) ++counts[keys[i] >> down];
                } else if (static_cast<std::size_t>(p.stop - p.out) >= len) {
                    std::copy(keys, keys + len, p.out);
                    p.out += len;
                } else {
                    overflow = true;
                }
                continue;
            }
            std::fill(hit, hit + kChunk, Tag{0});
            for (std::size_t g = 0; g < los.size(); ++g) {
                const K lo = los[g], span = spans[g];
                const Tag tag = static_cast<Tag>(g + 1);
                for (std::size_t i = 0; i < kChunk; ++i) {
                    hit[i] |= static_cast<K>(keys[i] - lo) <= span ? tag : Tag{0};
                }
            }
            for (std::size_t i = 0; i < len; ++i) {
                if (i % 16 == 0) {  // skip runs of 16 keys that hit nothing, as most do
                    Tag any = 0;
                    for (std::size_t j = 0; j < 16; ++j) any |= hit[i + j];
                    if (!any) {
                        i += 15;
                        continue;
                    }
                }
                if (!hit[i]) continue;
                Probe& p = probes[hit[i] - 1];
                const K k = keys[i];
                p.low = std::min(p.low, k);
                p.high = std::max(p.high, k);
                if (p.counts) {
                    ++p.counts[static_cast<K>(k - los[hit[i] - 1]) >> p.down];
                } else if (p.out != p.stop) {
                    *p.out++ = k;
                } else {
                    overflow = true;
                }
            }
        }
        for (std::size_t g = 0; g < bins.size(); ++g) {
            bins[g].lows[b] = probes[g].low;
            bins[g].highs[b] = probes[g].high;
            // a gathering block that fell short of its count also saw other values than before
            bins[g].overflow[b] = overflow || (probes[g].out != probes[g].stop);
        }
    });
}

[[noreturn]] void changed_during_the_call() {
    throw std::runtime_error("the values changed while their percentiles were computed");
}

// The key at every rank of `ranks` (sorted, distinct) among the n values.
// Returns false when a value is NaN.
template <class T>
bool keys_at(const T* values, std::size_t n, const std::vector<std::uint64_t>& ranks,
             std::vector<typename Order<T>::K>& found) {
    using K = typename Order<T>::K;
    constexpr int bits = Order<T>::bits;
    // Per-block counters are 32-bit: no block holds 2^32 values.
    const std::size_t blocks = std::max(parallel::block_count(n, 0, kGrain), (n >> 32) + 1);
    const std::uint64_t small = std::max<std::uint64_t>(kMinGather, n / 512);

    struct Want {
        std::uint64_t rank;  // within its bin
        std::size_t bin;
    };
    std::vector<Want> wants(ranks.size());
    std::vector<bool> known(ranks.size(), false);
    found.assign(ranks.size(), 0);

    std::vector<Bin<K>> bins(1);
    Bin<K>& all = bins[0];
    all.lo = 0;
    all.span = std::numeric_limits<K>::max();
    all.shift = bits;
    all.count = n;
    all.gather = n <= small;
    for (std::size_t i = 0; i < ranks.size(); ++i) wants[i] = {ranks[i], 0};

    for (bool first = true;; first = false) {
        scan(values, n, blocks, bins);
        for (auto& bin : bins) {
            if (std::any_of(bin.overflow.begin(), bin.overflow.end(), [](std::uint8_t o) { return o != 0; })) {
                changed_during_the_call();
            }
        }
        if constexpr (std::is_floating_point_v<T>) {
            // NaN keys lie beyond the keys of the infinities.
            if (first) {
                const K low = *std::min_element(bins[0].lows.begin(), bins[0].lows.end());
                const K high = *std::max_element(bins[0].highs.begin(), bins[0].highs.end());
                if (low < Order<T>::key(-std::numeric_limits<T>::infinity()) ||
                    high > Order<T>::key(std::numeric_limits<T>::infinity())) {
                    return false;
                }
            }
        }
        std::vector<std::vector<std::size_t>> members(bins.size());  // the wanted ranks in each bin, rising
        for (std::size_t i = 0; i < ranks.size(); ++i) {
            if (!known[i]) members[wants[i].bin].push_back(i);
        }
        std::vector<Bin<K>> next;
        for (std::size_t g = 0; g < bins.size(); ++g) {
            Bin<K>& bin = bins[g];
            const K low = *std::min_element(bin.lows.begin(), bin.lows.end());
            const K high = *std::max_element(bin.highs.begin(), bin.highs.end());
            const std::vector<std::size_t>& mine = members[g];
            if (bin.gather) {
                auto begin = bin.keys.begin();
                for (std::size_t i : mine) {
                    const auto at = bin.keys.begin() + static_cast<std::ptrdiff_t>(wants[i].rank);
                    std::nth_element(begin, at, bin.keys.end());
                    found[i] = *at;
                    known[i] = true;
                    begin = at + 1;
                }
                continue;
            }
            const std::size_t width = std::size_t{1} << bin.sub_bits;
            std::vector<std::uint64_t> total(width, 0);
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::uint32_t* c = bin.counts.data() + b * width;
                for (std::size_t j = 0; j < width; ++j) total[j] += c[j];
            }
            std::uint64_t sum = 0;
            for (std::uint64_t c : total) sum += c;
            if (sum != bin.count) changed_during_the_call();
            std::size_t j = 0;
            std::uint64_t below = 0;  // keys in sub-bins before j
            for (std::size_t i : mine) {
                Want& w = wants[i];
                if (low == high || w.rank == 0 || w.rank == bin.count - 1) {
                    found[i] = low == high || w.rank == 0 ? low : high;
                    known[i] = true;
                    continue;
                }
                while (below + total[j] <= w.rank) below += total[j++];
                w.rank -= below;
                const int shift = bin.shift - bin.sub_bits;
                const K lo = static_cast<K>(bin.lo + (static_cast<K>(j) << shift));
                if (shift == 0) {
                    found[i] = lo;
                    known[i] = true;
                    continue;
                }
                auto same = std::find_if(next.begin(), next.end(), [&](const Bin<K>& s) { return s.lo == lo; });
                if (same == next.end()) {
                    Bin<K> sub;
                    sub.lo = lo;
                    sub.shift = shift;
                    sub.span = static_cast<K>((K{1} << shift) - 1);
                    sub.count = total[j];
                    sub.gather = sub.count <= small;
                    if (sub.gather) {
                        sub.from.assign(1, 0);
                        for (std::size_t b = 0; b < blocks; ++b) {
                            sub.from.push_back(sub.from.back() + bin.counts[b * width + j]);
                        }
                    }
                    next.push_back(std::move(sub));
                    same = next.end() - 1;
                }
                w.bin = static_cast<std::size_t>(same - next.begin());
            }
        }
        if (next.empty()) return true;
        bins = std::move(next);
    }
}

template <class T>
T numpy_subtract(T b, T a) {
    if constexpr (std::is_integral_v<T>) {
        // numpy's integer subtraction wraps around in the element type
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(static_cast<U>(b) - static_cast<U>(a)));
    } else {
        return b - a;
    }
}

template <class T>
bool percentiles_impl(const T* values, std::size_t n, const double* pcts, std::size_t k, double* out) {
    if (n == 0) return false;
    // numpy's linear method: virtual index (n - 1) * q, neighbours floor and
    // floor + 1 (both the last sample at or past the end), weight gamma.
    struct Want { std::uint64_t prev, next; double gamma; };
    std::vector<Want> wants(k);
    std::vector<std::uint64_t> ranks;
    const double last = static_cast<double>(n) - 1.0;
    for (std::size_t i = 0; i < k; ++i) {
        const double q = pcts[i] / 100.0;
        if (!(q >= 0.0 && q <= 1.0)) throw std::invalid_argument("percentiles must be in the range [0, 100]");
        const double vi = last * q;
        Want w;
        if (vi >= last) {
            w = {n - 1, n - 1, vi - (-1.0)};
        } else {
            const double f = std::floor(vi);
            w = {static_cast<std::uint64_t>(f), static_cast<std::uint64_t>(f) + 1, vi - f};
        }
        wants[i] = w;
        ranks.push_back(w.prev);
        ranks.push_back(w.next);
    }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    std::vector<typename Order<T>::K> keys;
    if (!keys_at(values, n, ranks, keys)) return false;
    auto at = [&](std::uint64_t rank) {
        const auto i = std::lower_bound(ranks.begin(), ranks.end(), rank) - ranks.begin();
        return Order<T>::value(keys[static_cast<std::size_t>(i)]);
    };
    for (std::size_t i = 0; i < k; ++i) {
        const T a = at(wants[i].prev), b = at(wants[i].next);
        const double t = wants[i].gamma;
        const T diff = numpy_subtract(b, a);  // in the element type, as numpy subtracts the two samples
        out[i] = t >= 0.5 ? static_cast<double>(b) - static_cast<double>(diff) * (1.0 - t)
                          : static_cast<double>(a) + static_cast<double>(diff) * t;
    }
    return true;
}

}  // namespace

#define KORVO_PERCENTILES(T)                                                                     \
    bool percentiles(const T* values, std::size_t n, const double* pcts, std::size_t k, double* out) { \
        return percentiles_impl(values, n, pcts, k, out);                                         \
    }
KORVO_PERCENTILES(float)
KORVO_PERCENTILES(double)
KORVO_PERCENTILES(std::int8_t)
KORVO_PERCENTILES(std::uint8_t)
KORVO_PERCENTILES(std::int16_t)
KORVO_PERCENTILES(std::uint16_t)
KORVO_PERCENTILES(std::int32_t)
KORVO_PERCENTILES(std::uint32_t)
KORVO_PERCENTILES(std::int64_t)
KORVO_PERCENTILES(std::uint64_t)
#undef KORVO_PERCENTILES

}  // namespace korvo::volume
