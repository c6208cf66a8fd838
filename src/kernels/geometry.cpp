#include "kernels/geometry.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace korvo::geometry {

double nearest_step(double number, double first, double increment) {
    // nearbyint rounds half to even in the default rounding mode.
    return std::nearbyint((number - first) / increment);
}

std::int64_t nearest_index(double number, double first, double increment) {
    if (increment == 0.0) throw std::invalid_argument("increment must not be zero");
    const double q = nearest_step(number, first, increment);
    if (std::isnan(q)) throw std::invalid_argument("sample position is not a number");
    // Converting a double beyond the int64 range is undefined: saturate first
    // (every double that large is whole, so rounding first changes nothing).
    constexpr double limit = 9.2e18;
    if (q >= limit) return std::numeric_limits<std::int64_t>::max();
    if (q <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(q);
}

}  // namespace korvo::geometry
