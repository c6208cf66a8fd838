#include "kernels/geometry.hpp"

#include <cfenv>
#include <cmath>
#include <stdexcept>

namespace korvo::geometry {

std::int64_t nearest_index(double number, double first, double increment) {
    if (increment == 0.0) throw std::invalid_argument("increment must not be zero");
    const double q = (number - first) / increment;
    if (!std::isfinite(q)) throw std::invalid_argument("sample position is not a finite number");
    // nearbyint rounds half to even in the default rounding mode.
    return static_cast<std::int64_t>(std::nearbyint(q));
}

}  // namespace korvo::geometry
