#include "kernels/polygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "kernels/parallel.hpp"

namespace korvo::polygon {

namespace {

// min and max as the interpreter's builtins take them for two values.
template <class T>
T py_min(T a, T b) {
    return b < a ? b : a;
}
template <class T>
T py_max(T a, T b) {
    return b > a ? b : a;
}

// One edge that can count for some y, with what the rule reads of it.
template <class P>
struct Edge {
    P ymin, ymax, xmax, p1x, p1y, dx, dy;
    bool vertical;
};

// The edges bucketed by y: bucket b holds every edge whose closed y-span
// [ymin, ymax] meets the bucket's band, so a point is only tested against
// the edges of its own band. Bucket of a value: floor((v - y0) * scale),
// clamped; monotone in v, so an edge that can count for y is always found in
// y's bucket. The edges are made from vertex values of type V: every value
// the rule reads, the differences of two vertex values included, is taken
// in V and then rounded to P.
template <class P>
class EdgeBuckets {
public:
    template <class V>
    EdgeBuckets(const V* poly, std::size_t m) {
        for (std::size_t i = 1; i <= m; ++i) {
            const V p1x = poly[2 * (i - 1)], p1y = poly[2 * (i - 1) + 1];
            const V p2x = poly[2 * (i % m)], p2y = poly[2 * (i % m) + 1];
            const P ymin = static_cast<P>(py_min(p1y, p2y)), ymax = static_cast<P>(py_max(p1y, p2y));
            // y > ymin and y <= ymax can both hold only when ymin < ymax:
            // horizontal edges and edges with a NaN y never count; nor does
            // one whose largest x is NaN (x <= NaN never holds).
            const P xmax = static_cast<P>(py_max(p1x, p2x));
            if (!(ymin < ymax) || xmax != xmax) continue;
            edges_.push_back(Edge<P>{ymin, ymax, xmax, static_cast<P>(p1x), static_cast<P>(p1y),
                                     static_cast<P>(p2x - p1x), static_cast<P>(p2y - p1y), p1x == p2x});
        }
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const auto& e : edges_) {
            if (std::isfinite(double(e.ymin))) lo = std::min(lo, double(e.ymin));
            if (std::isfinite(double(e.ymax))) hi = std::max(hi, double(e.ymax));
        }
        std::size_t buckets = 1;
        if (lo < hi && std::isfinite(hi - lo)) {
            y0_ = lo;
            // About one bucket per edge, fewer while long edges would be
            // copied into too many buckets.
            buckets = std::max<std::size_t>(1, std::min<std::size_t>(edges_.size(), 1u << 20));
            for (;;) {
                scale_ = double(buckets) / (hi - lo);
                std::size_t total = 0;
                for (const auto& e : edges_) total += bucket(double(e.ymax)) - bucket(double(e.ymin)) + 1;
                if (buckets == 1 || total <= 8 * edges_.size() + buckets) break;
                buckets /= 2;
            }
        }
        buckets_ = buckets;
        std::vector<std::size_t> counts(buckets + 1, 0);
        for (const auto& e : edges_) {
            for (std::size_t b = bucket(double(e.ymin)), end = bucket(double(e.ymax)); b <= end; ++b) ++counts[b + 1];
        }
        for (std::size_t b = 0; b < buckets; ++b) counts[b + 1] += counts[b];
        offsets_ = counts;
        binned_.resize(counts[buckets]);
        for (const auto& e : edges_) {
            for (std::size_t b = bucket(double(e.ymin)), end = bucket(double(e.ymax)); b <= end; ++b) {
                binned_[counts[b]++] = e;
            }
        }
        // Within a bucket, edges by decreasing largest x: a point's walk
        // ends at the first edge wholly to its left (x <= xmax fails there
        // and for every edge after it).
        for (std::size_t b = 0; b < buckets; ++b) {
            std::sort(binned_.begin() + offsets_[b], binned_.begin() + offsets_[b + 1],
                      [](const Edge<P>& a, const Edge<P>& c) { return a.xmax > c.xmax; });
        }
    }

    std::size_t bucket(double v) const {
        if (buckets_ == 1) return 0;
        const double t = (v - y0_) * scale_;
        if (!(t >= 0.0)) return 0;
        if (t >= double(buckets_)) return buckets_ - 1;
        return static_cast<std::size_t>(t);
    }

    const Edge<P>* begin(std::size_t b) const { return binned_.data() + offsets_[b]; }
    const Edge<P>* end(std::size_t b) const { return binned_.data() + offsets_[b + 1]; }
    bool empty() const { return edges_.empty(); }

private:
    std::vector<Edge<P>> edges_, binned_;
    std::vector<std::size_t> offsets_;
    double y0_ = 0.0, scale_ = 0.0;
    std::size_t buckets_ = 1;
};

void check_arguments(std::size_t m, std::size_t stride) {
    if (m == 0) throw std::invalid_argument("a polygon needs at least one vertex");
    if (stride < 2) throw std::invalid_argument("point stride must be at least 2");
}

// The rule for every point against `edges`, in type C.
template <class C, class Poly, class Pt>
void inside_flags(const EdgeBuckets<Poly>& edges, const Pt* points, std::size_t n, std::size_t stride,
                  std::uint8_t* inside, unsigned threads) {
    auto run = [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const C x = static_cast<C>(points[i * stride]);
            const C y = static_cast<C>(points[i * stride + 1]);
            bool in = false;
            if (!edges.empty() && y == y) {
                const std::size_t b = edges.bucket(double(y));
                for (const Edge<Poly>* e = edges.begin(b), *last = edges.end(b); e != last && x <= C(e->xmax); ++e) {
                    if (y > C(e->ymin) && y <= C(e->ymax)) {
                        const C xints = (y - C(e->p1y)) * C(e->dx) / C(e->dy) + C(e->p1x);
                        if (e->vertical || x <= xints) in = !in;
                    }
                }
            }
            inside[i] = in ? 1 : 0;
        }
    };
    parallel::for_blocks(n, parallel::block_count(n, threads, 1 << 14), run);
}

}  // namespace

template <class Poly, class Pt>
void even_odd_inside(const Poly* poly, std::size_t m, const Pt* points, std::size_t n, std::size_t stride,
                     std::uint8_t* inside, unsigned threads) {
    check_arguments(m, stride);
    // Common type of a point value and a polygon value.
    using C = std::conditional_t<std::is_same_v<Poly, float> && std::is_same_v<Pt, float>, float, double>;
    inside_flags<C>(EdgeBuckets<Poly>(poly, m), points, n, stride, inside, threads);
}

void even_odd_inside_rounded(const double* poly, std::size_t m, const float* points, std::size_t n,
                             std::size_t stride, std::uint8_t* inside, unsigned threads) {
    check_arguments(m, stride);
    inside_flags<float>(EdgeBuckets<float>(poly, m), points, n, stride, inside, threads);
}

template void even_odd_inside<float, float>(const float*, std::size_t, const float*, std::size_t, std::size_t,
                                            std::uint8_t*, unsigned);
template void even_odd_inside<float, double>(const float*, std::size_t, const double*, std::size_t, std::size_t,
                                             std::uint8_t*, unsigned);
template void even_odd_inside<double, float>(const double*, std::size_t, const float*, std::size_t, std::size_t,
                                             std::uint8_t*, unsigned);
template void even_odd_inside<double, double>(const double*, std::size_t, const double*, std::size_t, std::size_t,
                                              std::uint8_t*, unsigned);

}  // namespace korvo::polygon
