#include "kernels/geometry.hpp"

#include <cfenv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace korvo::geometry {

std::int64_t nearest_index(double number, double first, double increment) {
    if (increment == 0.0) throw std::invalid_argument("increment must not be zero");
    const double q = (number - first) / increment;
    if (std::isnan(q)) throw std::invalid_argument("sample position is not a number");
    // Converting a double beyond the int64 range is undefined: saturate first.
    constexpr double limit = 9.2e18;
    if (q >= limit) return std::numeric_limits<std::int64_t>::max();
    if (q <= -limit) return std::numeric_limits<std::int64_t>::min();
    // nearbyint rounds half to even in the default rounding mode.
    return static_cast<std::int64_t>(std::nearbyint(q));
}

}  // namespace korvo::geometry
