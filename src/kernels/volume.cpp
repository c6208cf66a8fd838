#include "kernels/volume.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kernels/parallel.hpp"

namespace korvo::volume {

namespace {

void check_pick(const Pick& p, std::int64_t size, int axis) {
    const std::string where = "axis " + std::to_string(axis) + ": ";
    if (p.count < 0) throw std::invalid_argument(where + "negative sample count");
    if (p.count == 0) return;
    if (p.step < 1) throw std::invalid_argument(where + "step must be at least 1");
    if (p.start < 0 || p.start >= size) throw std::invalid_argument(where + "first index outside the array");
    if ((p.count - 1) > (size - 1 - p.start) / p.step) {
        throw std::invalid_argument(where + "last index outside the array");
    }
}

template <std::size_t N>
void copy_run(const std::byte* s, std::int64_t stride, std::int64_t count, std::byte* d) {
    for (std::int64_t k = 0; k < count; ++k, s += stride, d += N) std::memcpy(d, s, N);
}

void copy_rows(const std::byte* src, const std::array<std::int64_t, 3>& strides, std::size_t itemsize,
               const std::array<Pick, 3>& picks, std::int64_t i_begin, std::int64_t i_end, std::byte* dst) {
    const std::int64_t n1 = picks[1].count, n2 = picks[2].count;
    const std::int64_t step2 = picks[2].step * strides[2];
    const std::size_t row_bytes = static_cast<std::size_t>(n2) * itemsize;
    const bool contiguous = step2 == static_cast<std::int64_t>(itemsize);
    for (std::int64_t i = i_begin; i < i_end; ++i) {
        const std::byte* plane = src + (picks[0].start + i * picks[0].step) * strides[0];
        std::byte* out = dst + static_cast<std::size_t>(i * n1) * row_bytes;
        for (std::int64_t j = 0; j < n1; ++j, out += row_bytes) {
            const std::byte* s = plane + (picks[1].start + j * picks[1].step) * strides[1] + picks[2].start * strides[2];
            if (contiguous) {
                std::memcpy(out, s, row_bytes);
                continue;
            }
            switch (itemsize) {
                case 1: copy_run<1>(s, step2, n2, out); break;
                case 2: copy_run<2>(s, step2, n2, out); break;
                case 4: copy_run<4>(s, step2, n2, out); break;
                case 8: copy_run<8>(s, step2, n2, out); break;
                default:
                    for (std::int64_t k = 0; k < n2; ++k) std::memcpy(out + k * itemsize, s + k * step2, itemsize);
            }
        }
    }
}

}  // namespace

void copy_subset(const std::byte* src, const std::array<std::int64_t, 3>& shape,
                 const std::array<std::int64_t, 3>& strides, std::size_t itemsize,
                 const std::array<Pick, 3>& picks, std::byte* dst) {
    if (itemsize == 0) throw std::invalid_argument("element size must not be zero");
    for (int a = 0; a < 3; ++a) check_pick(picks[a], shape[a], a);
    const std::int64_t n0 = picks[0].count;
    if (n0 == 0 || picks[1].count == 0 || picks[2].count == 0) return;

    // Memory-bound: a few threads over inlines help once the copy is large.
    const double bytes = static_cast<double>(n0) * picks[1].count * picks[2].count * itemsize;
    const std::size_t blocks =
        bytes < (8 << 20) ? 1 : parallel::block_count(static_cast<std::size_t>(n0), std::min(8u, std::max(1u, std::thread::hardware_concurrency())), 1);
    parallel::for_blocks(static_cast<std::size_t>(n0), blocks, [&](std::size_t, std::size_t begin, std::size_t end) {
        copy_rows(src, strides, itemsize, picks, static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end), dst);
    });
}

void trace_numbers(double il_first, double il_step, std::int64_t il_count, double xl_first, double xl_step,
                   std::int64_t xl_count, std::int32_t* out) {
    if (il_count < 0 || xl_count < 0) throw std::invalid_argument("negative line count");
    auto to_int32 = [](double v, const char* what) {
        // astype(int32) truncates toward zero; values it cannot hold are refused.
        if (!(v > -2147483649.0 && v < 2147483648.0)) {
            throw std::invalid_argument(std::string(what) + " number outside the 32-bit range");
        }
        return static_cast<std::int32_t>(v);
    };
    std::vector<std::int32_t> xl(static_cast<std::size_t>(xl_count));
    for (std::int64_t ix = 0; ix < xl_count; ++ix) xl[ix] = to_int32(xl_first + xl_step * static_cast<double>(ix), "crossline");
    for (std::int64_t ii = 0; ii < il_count; ++ii) {
        const std::int32_t il = to_int32(il_first + il_step * static_cast<double>(ii), "inline");
        std::int32_t* row = out + 2 * ii * xl_count;
        for (std::int64_t ix = 0; ix < xl_count; ++ix) {
            row[2 * ix] = il;
            row[2 * ix + 1] = xl[ix];
        }
    }
}

namespace {

// Puts the order statistic of every rank in [first, last) (sorted, all within
// [lo, hi)) at its place: the middle rank splits the range, each side is done
// alone (the first split's two sides in parallel), and a rank at either end
// of its range is a plain minimum or maximum.
template <class T>
void select_ranks(T* v, std::int64_t lo, std::int64_t hi, const std::int64_t* first, const std::int64_t* last,
                  int depth) {
    if (first == last) return;
    const std::int64_t* mid = first + (last - first) / 2;
    const std::int64_t r = *mid;
    if (r == lo) {
        std::iter_swap(v + lo, std::min_element(v + lo, v + hi));
    } else if (r == hi - 1) {
        std::iter_swap(v + hi - 1, std::max_element(v + lo, v + hi));
    } else {
        std::nth_element(v + lo, v + r, v + hi);
    }
    if (depth == 0 && hi - lo > (1 << 22) && first != mid && mid + 1 != last) {
        std::thread left(select_ranks<T>, v, lo, r, first, mid, depth + 1);
        select_ranks(v, r + 1, hi, mid + 1, last, depth + 1);
        left.join();
        return;
    }
    select_ranks(v, lo, r, first, mid, depth + 1);
    select_ranks(v, r + 1, hi, mid + 1, last, depth + 1);
}

template <class T>
bool percentiles_impl(const T* values, std::size_t n, const double* pcts, std::size_t k, double* out) {
    if (n == 0) return false;
    std::unique_ptr<T[]> v(new T[n]);  // the one working copy; the input stays as it is
    bool nan = false;
    for (std::size_t i = 0; i < n; ++i) {
        const T x = values[i];
        v[i] = x;
        nan |= x != x;
    }
    if (nan) return false;
    // numpy's linear method: virtual index (n - 1) * q, neighbours floor and
    // floor + 1 (both the last sample at or past the end), weight gamma.
    struct Want { std::int64_t prev, next; double gamma; };
    std::vector<Want> wants(k);
    std::vector<std::int64_t> ranks;
    const double last = static_cast<double>(n) - 1.0;
    for (std::size_t i = 0; i < k; ++i) {
        const double q = pcts[i] / 100.0;
        if (!(q >= 0.0 && q <= 1.0)) throw std::invalid_argument("percentiles must be in the range [0, 100]");
        const double vi = last * q;
        Want w;
        if (vi >= last) {
            w = {static_cast<std::int64_t>(n) - 1, static_cast<std::int64_t>(n) - 1, vi - (-1.0)};
        } else {
            const double f = std::floor(vi);
            w = {static_cast<std::int64_t>(f), static_cast<std::int64_t>(f) + 1, vi - f};
        }
        wants[i] = w;
        ranks.push_back(w.prev);
        ranks.push_back(w.next);
    }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    select_ranks(v.get(), 0, static_cast<std::int64_t>(n), ranks.data(), ranks.data() + ranks.size(), 0);
    for (std::size_t i = 0; i < k; ++i) {
        const T a = v[wants[i].prev], b = v[wants[i].next];
        const double t = wants[i].gamma;
        const T diff = b - a;  // in the element type, as numpy subtracts the two samples
        out[i] = t >= 0.5 ? static_cast<double>(b) - static_cast<double>(diff) * (1.0 - t)
                          : static_cast<double>(a) + static_cast<double>(diff) * t;
    }
    return true;
}

}  // namespace

bool percentiles(const float* values, std::size_t n, const double* pcts, std::size_t k, double* out) {
    return percentiles_impl(values, n, pcts, k, out);
}

bool percentiles(const double* values, std::size_t n, const double* pcts, std::size_t k, double* out) {
    return percentiles_impl(values, n, pcts, k, out);
}

}  // namespace korvo::volume
