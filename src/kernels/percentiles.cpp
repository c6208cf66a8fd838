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
#include "kernels/percentiles.hpp"

namespace korvo::percentiles {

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

constexpr std::size_t kChunk = 256;  // keys made and matched at a time

// Sizes each pending bin's per-block state for a pass.
template <class T>
void prepare_pass(std::vector<Bin<typename Order<T>::K>>& bins, std::size_t blocks) {
    using K = typename Order<T>::K;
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
}

// What one block of a pass keeps of one bin while it reads its values.
template <class K>
struct Probe {
    K low, high;
    int down;               // counting: shift of the sub-bin index
    std::uint32_t* counts;  // counting, else null
    K* out;                 // gathering: next slot and end of the block's share
    K* stop;
};

template <class K>
std::vector<Probe<K>> block_probes(std::vector<Bin<K>>& bins, std::size_t b, std::size_t begin, std::size_t end,
                                   bool everything) {
    std::vector<Probe<K>> probes;
    for (auto& bin : bins) {
        Probe<K> p{std::numeric_limits<K>::max(), 0, bin.shift - bin.sub_bits, nullptr, nullptr, nullptr};
        if (bin.gather) {
            // all the keys: each block's own share; else as counted on the pass before
            p.out = bin.keys.data() + (everything ? begin : bin.from[b]);
            p.stop = bin.keys.data() + (everything ? end : bin.from[b + 1]);
        } else {
            p.counts = bin.counts.data() + (b << bin.sub_bits);
        }
        probes.push_back(p);
    }
    return probes;
}

// One chunk when the only pending bin holds every key (the first pass).
// `len` keys are real, the rest padding. False when the gathering share is full.
template <class K>
bool take_every_key(const K (&keys)[kChunk], std::size_t len, Probe<K>& p) {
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
        return false;
    }
    return true;
}

// One chunk matched against disjoint bins (lo, span): a key matches one at
// most, and most keys match none. False when a gathering share is full.
template <class K>
bool take_matching_keys(const K (&keys)[kChunk], std::size_t len, const std::vector<K>& los,
                        const std::vector<K>& spans, std::vector<Probe<K>>& probes) {
    using Tag = std::conditional_t<sizeof(K) >= 4, K, std::uint32_t>;  // bin number + 1, 0 for none
    Tag hit[kChunk];
    std::fill(hit, hit + kChunk, Tag{0});
    for (std::size_t g = 0; g < los.size(); ++g) {
        const K lo = los[g], span = spans[g];
        const Tag tag = static_cast<Tag>(g + 1);
        for (std::size_t i = 0; i < kChunk; ++i) {
            hit[i] |= static_cast<K>(keys[i] - lo) <= span ? tag : Tag{0};
        }
    }
    bool room = true;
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
        Probe<K>& p = probes[hit[i] - 1];
        const K k = keys[i];
        p.low = std::min(p.low, k);
        p.high = std::max(p.high, k);
        if (p.counts) {
            ++p.counts[static_cast<K>(k - los[hit[i] - 1]) >> p.down];
        } else if (p.out != p.stop) {
            *p.out++ = k;
        } else {
            room = false;
        }
    }
    return room;
}

// One pass over the values: every key falling in a pending bin is counted by
// its sub-bin or gathered. Keys are made and matched a chunk at a time in
// plain loops the compiler vectorises.
template <class T>
void scan(const T* values, std::size_t n, std::size_t blocks, std::vector<Bin<typename Order<T>::K>>& bins) {
    using K = typename Order<T>::K;
    prepare_pass<T>(bins, blocks);
    const bool everything = bins.size() == 1 && bins[0].span == std::numeric_limits<K>::max();
    std::vector<K> los, spans;
    for (const auto& bin : bins) {
        los.push_back(bin.lo);
        spans.push_back(bin.span);
    }
    parallel::for_blocks(n, blocks, [&](std::size_t b, std::size_t begin, std::size_t end) {
        std::vector<Probe<K>> probes = block_probes(bins, b, begin, end, everything);
        bool overflow = false;
        K keys[kChunk];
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
            const bool room = everything ? take_every_key(keys, len, probes[0])
                                         : take_matching_keys(keys, len, los, spans, probes);
            overflow = overflow || !room;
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

// A wanted rank: its rank within the bin that holds it, once found its key.
template <class K>
struct Wanted {
    std::uint64_t rank;
    std::size_t bin = 0;
    bool known = false;
    K key = 0;
};

template <class K>
void check_pass(const std::vector<Bin<K>>& bins) {
    for (const auto& bin : bins) {
        if (std::any_of(bin.overflow.begin(), bin.overflow.end(), [](std::uint8_t o) { return o != 0; })) {
            changed_during_the_call();
        }
    }
}

// True when the first pass met a NaN: NaN keys lie beyond the keys of the infinities.
template <class T>
bool met_nan(const Bin<typename Order<T>::K>& all) {
    if constexpr (std::is_floating_point_v<T>) {
        const auto low = *std::min_element(all.lows.begin(), all.lows.end());
        const auto high = *std::max_element(all.highs.begin(), all.highs.end());
        return low < Order<T>::key(-std::numeric_limits<T>::infinity()) ||
               high > Order<T>::key(std::numeric_limits<T>::infinity());
    } else {
        return false;
    }
}

// Settles the wanted ranks `mine` (rising) of a gathered bin by selection.
template <class K>
void settle_gathered(Bin<K>& bin, const std::vector<std::size_t>& mine, std::vector<Wanted<K>>& wants) {
    auto begin = bin.keys.begin();
    for (std::size_t i : mine) {
        const auto at = bin.keys.begin() + static_cast<std::ptrdiff_t>(wants[i].rank);
        std::nth_element(begin, at, bin.keys.end());
        wants[i].key = *at;
        wants[i].known = true;
        begin = at + 1;
    }
}

// Settles the wanted ranks `mine` (rising) of a counted bin that its least
// and greatest key or a one-key sub-bin answer; the others go to the sub-bins
// of `next` that hold them, to be counted or gathered on the next pass.
template <class K>
void split_counted(const Bin<K>& bin, const std::vector<std::size_t>& mine, std::size_t blocks,
                   std::uint64_t small, std::vector<Wanted<K>>& wants, std::vector<Bin<K>>& next) {
    const K low = *std::min_element(bin.lows.begin(), bin.lows.end());
    const K high = *std::max_element(bin.highs.begin(), bin.highs.end());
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
    const int shift = bin.shift - bin.sub_bits;
    for (std::size_t i : mine) {
        Wanted<K>& w = wants[i];
        if (low == high || w.rank == 0 || w.rank == bin.count - 1) {
            w.key = low == high || w.rank == 0 ? low : high;
            w.known = true;
            continue;
        }
        while (below + total[j] <= w.rank) below += total[j++];
        w.rank -= below;
        const K lo = static_cast<K>(bin.lo + (static_cast<K>(j) << shift));
        if (shift == 0) {
            w.key = lo;
            w.known = true;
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

// The key at every rank of `ranks` (sorted, distinct) among the n values.
// Returns false when a value is NaN.
template <class T>
bool keys_at(const T* values, std::size_t n, const std::vector<std::uint64_t>& ranks,
             std::vector<typename Order<T>::K>& found) {
    using K = typename Order<T>::K;
    // Per-block counters are 32-bit: no block holds 2^32 values.
    const std::size_t blocks = std::max(parallel::block_count(n, 0, kGrain), (n >> 32) + 1);
    const std::uint64_t small = std::max<std::uint64_t>(kMinGather, n / 512);

    std::vector<Wanted<K>> wants;
    for (std::uint64_t rank : ranks) wants.push_back({rank});
    std::vector<Bin<K>> bins(1);
    bins[0].lo = 0;
    bins[0].span = std::numeric_limits<K>::max();
    bins[0].shift = Order<T>::bits;
    bins[0].count = n;
    bins[0].gather = n <= small;

    for (bool first = true; !bins.empty(); first = false) {
        scan(values, n, blocks, bins);
        check_pass(bins);
        if (first && met_nan<T>(bins[0])) return false;
        std::vector<std::vector<std::size_t>> members(bins.size());  // the wanted ranks in each bin, rising
        for (std::size_t i = 0; i < wants.size(); ++i) {
            if (!wants[i].known) members[wants[i].bin].push_back(i);
        }
        std::vector<Bin<K>> next;
        for (std::size_t g = 0; g < bins.size(); ++g) {
            if (bins[g].gather) {
                settle_gathered(bins[g], members[g], wants);
            } else {
                split_counted(bins[g], members[g], blocks, small, wants, next);
            }
        }
        bins = std::move(next);
    }
    found.clear();
    for (const auto& w : wants) found.push_back(w.key);
    return true;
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

}  // namespace korvo::percentiles
