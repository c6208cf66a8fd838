// The even-odd test of one point, as the module-level function
// ray_tracing_method(x, y, poly), evaluated on the values as given with the
// interpreter's arithmetic; and the same test over all vertexes at once in
// the native kernel, where the values' types let it give the same answers.
#include <pybind11/numpy.h>

#include <cmath>
#include <string>
#include <type_traits>

#include "bind/arrays.hpp"
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/gil.hpp"
#include "bind/module_functions.hpp"
#include "bind/pyops.hpp"
#include "kernels/polygon.hpp"
#include "ray_tracing.hpp"

namespace korvo::point {

using namespace korvo::bind;

namespace {

// The interpreter's min(a, b) and max(a, b).
py::object py_min(const py::object& a, const py::object& b) { return compare(b, a, Py_LT) ? b : a; }
// As in py_min, ties return `a`, because `b` replaces it only when strictly greater. This matches
// the interpreter's max, which keeps the first of equal items.
py::object py_max(const py::object& a, const py::object& b) { return compare(b, a, Py_GT) ? b : a; }

// The loop walks the polygon's closing edges, toggling `inside` at each crossing of a ray from (x,
// y) toward larger x. All comparisons and arithmetic use the given objects, so int, float and
// numpy values behave as the interpreter evaluates them.
py::object ray_tracing_method(py::object x, py::object y, py::object poly) {
    const py::ssize_t n = py::len(poly);
    bool inside = false;
    auto first = unpack(poly[py::int_(0)], 2);
    py::object p1x = first[0], p1y = first[1];
    py::object xints;
    // The loop runs n + 1 times, with i % n wrapping back to vertex 0. At i = 0 the edge is vertex
    // 0 to itself: y > min and y <= max of equal values cannot both hold, so no toggle.
    for (py::ssize_t i = 0; i <= n; ++i) {
        auto p2 = unpack(poly[py::int_(i % n)], 2);
        const py::object &p2x = p2[0], &p2y = p2[1];
        // The ray is counted when y is strictly above the edge's lower end, at or below its upper
        // end, and x is at or left of the edge's rightmost end.
        if (truth(y, py_min(p1y, p2y), Py_GT) && truth(y, py_max(p1y, p2y), Py_LE) &&
            truth(x, py_max(p1x, p2x), Py_LE)) {
            // The crossing x is kept across iterations. An edge that does not assign it reuses the
            // value from an earlier edge.
            if (truth(p1y, p2y, Py_NE)) xints = (y - p1y) * (p2x - p1x) / (p2y - p1y) + p1x;
            // A vertical edge (p1x == p2x) toggles without reading the crossing x at all.
            bool toggles = truth(p1x, p2x, Py_EQ);
            if (!toggles) {
                // This is reached only when no earlier edge has assigned xints, and raises with
                // the interpreter's message for an unassigned local.
                if (!xints) raise(PyExc_UnboundLocalError, "local variable 'xints' referenced before assignment");
                toggles = truth(x, xints, Py_LE);
            }
            if (toggles) inside = !inside;
        }
        // The edge's end becomes the next edge's start.
        p1x = p2x;
        p1y = p2y;
    }
    return py::bool_(inside);
}

// Largest whole number whose differences stay exact in double arithmetic.
constexpr double kExactInt = 4503599627370496.0;  // 2^52

}  // namespace

py::object make_ray_tracing_method(const Globals& g) {
    return module_function(g, "ray_tracing_method", &ray_tracing_method, py::arg("x"), py::arg("y"), py::arg("poly"),
                           "True when (x, y) lies inside the polygon `poly` by the even-odd rule.");
}

Polygon read_polygon(const Globals& g, py::handle polygon, const char* param) {
    const Py_ssize_t m = PyObject_Length(polygon.ptr());
    if (m < 0) {
        // Only a TypeError from len() is reworded as "not a sequence"; any other error from
        // __len__ propagates unchanged.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_error();  // no memory, or __len__'s own error
        PyErr_Clear();
        raise_fmt(PyExc_TypeError, "{} must be a sequence of (x, y) vertices, not {!r}", argument_named(param, "a polygon"),
                  polygon);
    }
    // For example, a two-vertex polygon raises "needs at least three vertices, got 2".
    if (m < 3) {
        raise_fmt(PyExc_ValueError, "{} needs at least three vertices, got {}", argument_named(param, "a polygon"), m);
    }
    // The "{}" is kept in the text, so raise_fmt at the vertex errors fills in the vertex index i.
    const std::string vertex_what = argument_named((std::string(param) + "[{}]").c_str(), "a polygon vertex");
    py::object np = g["np"];
    py::object real = py::module_::import("numbers").attr("Real");
    const py::handle f32 = np.attr("float32"), f64 = np.attr("float64");
    const py::handle i32 = np.attr("int32"), i64 = np.attr("int64");
    const py::handle int_type = reinterpret_cast<PyObject*>(&PyLong_Type);
    const py::handle float_type = reinterpret_cast<PyObject*>(&PyFloat_Type);

    Polygon out;
    out.vertices = static_cast<std::size_t>(m);
    // These flags decide the kind: float32 coordinates, coordinates exact in double, and anything
    // the kernel cannot reproduce.
    bool any_float = false, any_double = false, any_other = false;
    bool any_own = false, any_numpy = false;  // the interpreter's numbers, numpy's
    for (py::ssize_t i = 0; i < m; ++i) {
        py::object vertex = polygon[py::int_(i)];
        std::vector<py::object> xy;
        try {
            xy = unpack(vertex, 2);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
            raise_fmt(PyExc_ValueError, (vertex_what + " is not an (x, y) pair: {!r}").c_str(), i, vertex);
        }
        for (const py::object& v : xy) {
            if (!py::isinstance(v, real)) {
                raise_fmt(PyExc_ValueError, (vertex_what + " is not a pair of numbers: {!r}").c_str(), i, vertex);
            }
            // The types whose arithmetic with a vertex coordinate the kernel
            // reproduces: single precision alone, or anything computed in
            // double precision (whole numbers small enough to stay exact).
            const py::handle type = v.get_type();
            (type.is(int_type) || type.is(float_type) ? any_own : any_numpy) = true;
            if (type.is(f32)) {
                any_float = true;
                out.values.push_back(v.cast<double>());
            } else if (type.is(float_type) || type.is(f64)) {
                any_double = true;
                out.values.push_back(v.cast<double>());
            } else if (type.is(int_type) || type.is(i64) || type.is(i32)) {
                const double limit = type.is(i32) ? 1073741824.0 : kExactInt;  // int32 differences wrap above 2^30
                py::object whole = to_int(v);
                int overflow = 0;
                const long long value = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
                // Values beyond the limit are marked other. For example, 2**53 exceeds 2^52, while
                // an int32 of 2^30 + 1 exceeds its own limit.
                if (overflow || std::fabs(double(value)) > limit) {
                    any_other = true;
                } else {
                    any_double = true;
                }
                // An overflowing value gets the placeholder 0.0. The kind is then other, and
                // native_inside_flags returns None for that kind before any value is read.
                out.values.push_back(overflow ? 0.0 : double(value));
            } else {
                // This branch takes every other Real type, including True, since the type of a
                // bool is not the int type.
                any_other = true;
                out.values.push_back(0.0);
            }
        }
    }
    // Mixing float32 with double-exact values gives other. For example, (1.5, np.float32(2)) in
    // one polygon sends the crop to the interpreter.
    out.kind = any_other || (any_float && any_double) ? Polygon::Kind::other
               : any_float                            ? Polygon::Kind::single
                                                      : Polygon::Kind::dbl;
    // numpy 2 takes the interpreter's numbers with float32 ones as float32
    const std::string version = py::str(np.attr("__version__"));
    // Any version string not starting with "1." counts as numpy 2 on. The default dbl stays for
    // numpy 1, or for a polygon with no interpreter numbers.
    if (version.rfind("1.", 0) != 0 && any_own) {
        out.with_float_points = any_numpy ? Polygon::WithFloat::other : Polygon::WithFloat::rounded;
    }
    return out;
}

namespace {

// What the bulk test reads: rows of X, Y and any further columns.
constexpr ArrayRule xy_rows{"biuf", 2, 2};

template <class Pt>
py::object native_flags(const Polygon& polygon, py::handle xyz) {
    auto points = c_array<Pt>(xyz, "vertexes", 2);
    py::array_t<bool> flags(points.shape(0));
    // Layout read after the allocation, with no Python call before the kernel.
    if (!keeps_shape(points, xy_rows) || points.shape(0) != flags.size() ||
        points.strides(1) != static_cast<py::ssize_t>(sizeof(Pt)) ||
        (points.shape(0) > 1 && points.strides(0) != points.shape(1) * static_cast<py::ssize_t>(sizeof(Pt)))) {
        raise(PyExc_ValueError, "The vertexes changed their shape while the point set was cropped");
    }
    const auto n = static_cast<std::size_t>(points.shape(0));
    // The row width is the column count, so the kernel steps one row at a time and reads X and Y
    // from its first two slots; an n x 3 array gives a stride of 3.
    const auto stride = static_cast<std::size_t>(points.shape(1));
    auto* out = reinterpret_cast<std::uint8_t*>(flags.mutable_data());
    const Pt* data = points.data();
    // A float32-only polygon is narrowed to float, so the kernel compares in single precision.
    if (polygon.kind == Polygon::Kind::single) {
        std::vector<float> poly(polygon.values.begin(), polygon.values.end());
        without_gil([&] { korvo::polygon::even_odd_inside(poly.data(), polygon.vertices, data, n, stride, out); });
    } else if (std::is_same_v<Pt, float> && polygon.with_float_points == Polygon::WithFloat::rounded) {
        if constexpr (std::is_same_v<Pt, float>) {
            without_gil([&] {
                korvo::polygon::even_odd_inside_rounded(polygon.values.data(), polygon.vertices, data, n, stride, out);
            });
        }
    } else {
        without_gil(
            [&] { korvo::polygon::even_odd_inside(polygon.values.data(), polygon.vertices, data, n, stride, out); });
    }
    return flags;
}
}  // namespace

py::object native_inside_flags(const Polygon& polygon, py::handle xyz) {
    // None means the caller falls back to ray_tracing_method. Kind other, non-arrays and arrays
    // outside two-plus columns of the allowed dtypes all return None.
    if (polygon.kind == Polygon::Kind::other || !py::isinstance<py::array>(xyz)) return py::none();
    auto array = py::reinterpret_borrow<py::array>(xyz);
    if (!keeps_shape(array, xy_rows)) return py::none();
    if (holds_type<float>(array)) {
        // float32 points with a double polygon that mixes numpy and interpreter numbers are
        // evaluated each its own way by numpy, which the kernel does not reproduce.
        if (polygon.kind == Polygon::Kind::dbl && polygon.with_float_points == Polygon::WithFloat::other) {
            return py::none();
        }
        return native_flags<float>(polygon, xyz);
    }
    // double points go to the kernel with either polygon kind. A single-kind polygon still runs on
    // its float copy.
    if (holds_type<double>(array)) return native_flags<double>(polygon, xyz);
    return py::none();
}

}  // namespace korvo::point
