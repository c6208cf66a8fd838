/*
 * Checks that the numbers placing a moved cube or gridded surface fit float32's range, and that an
 * axis of several samples keeps distinct first and last numbers after the move.
 */
#include "scene_reach.hpp"

#include <cmath>

#include "errors.hpp"

namespace korvo::bind {

namespace {

constexpr double kSceneLimit = 3.4e38;  // float32's range

}  // namespace

void check_placeable(double value, const char* object, const char* what) {
    // Written as a negated <= so that NaN, which fails every comparison, is refused along with
    // infinities.
    if (!(std::fabs(value) <= kSceneLimit)) {
        raise_fmt(PyExc_ValueError, "The translation moves the {} out of reach: {} would be {!r}", object, what, value);
    }
}

void check_placeable_axis(double first, double last, bool several, const char* object, const char* what) {
    check_placeable(first, object, what);
    check_placeable(last, object, what);
    // Only equality is tested, as when adding a small step is lost to rounding.
    if (several && first == last) {
        raise_fmt(PyExc_ValueError, "The translation moves the {} out of reach: its {} samples would no longer be apart",
                  object, what);
    }
}

}  // namespace korvo::bind
