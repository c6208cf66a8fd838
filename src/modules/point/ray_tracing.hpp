// Reading a crop polygon, and the native bulk path of the even-odd test.
#pragma once

#include <cstddef>
#include <vector>

#include "point.hpp"

namespace korvo::point {

// A polygon's coordinates, x0, y0, x1, y1, ..., and the kind of numbers
// they were given as: all single precision, all computed in double
// precision, or anything else (which only the interpreter evaluates exactly).
// with_float_points: how numpy takes double ones with float32 points: in
// double (numpy 1), rounded to float32 (numpy 2 on, for the interpreter's own
// numbers), or each its own way (numpy 2 on, numpy's and the interpreter's
// numbers mixed: only the interpreter evaluates that exactly).
struct Polygon {
    enum class Kind { single, dbl, other };
    enum class WithFloat { dbl, rounded, other };
    std::vector<double> values;
    std::size_t vertices = 0;
    Kind kind = Kind::other;
    WithFloat with_float_points = WithFloat::dbl;
};

// Checks a crop polygon before anything changes: at least three vertices,
// each an (x, y) pair of real numbers; else ValueError (TypeError for no
// sequence), `param` naming the argument.
Polygon read_polygon(const bind::Globals& g, py::handle polygon, const char* param);

// The inside flag of every row of `xyz` (its columns X and Y) as a bool
// array, computed natively with the same answers as ray_tracing_method on
// each row; None when the values' types are not ones the kernel reproduces.
py::object native_inside_flags(const Polygon& polygon, py::handle xyz);

}  // namespace korvo::point
