// Polygon crop and property-range clip: both flag the vertexes to keep and
// hand the flags to keep_vertexes, which cuts every property, the vertexes
// and the marker visuals to them. A derived class that carries more per
// vertex (texts) extends keep_vertexes.
#include <pybind11/numpy.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "bind/arrays.hpp"
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/gil.hpp"
#include "bind/pyops.hpp"
#include "bind/row_cutter.hpp"
#include "kernels/selection.hpp"
#include "ray_tracing.hpp"

namespace korvo::point {

using namespace korvo::bind;

namespace {

// Whether `a` holds items of exactly type T, a whole number of items apart
// (the kernel steps through them by items).
template <class T>
bool whole_items_of(const py::array& a) {
    return holds_type<T>(a) && a.strides(0) % static_cast<py::ssize_t>(sizeof(T)) == 0;
}

// The flags of value >= vmin and value <= vmax, compared as numpy compares
// them: natively for the common value types, else through numpy itself.
template <class T, class C>
py::object native_range(py::array values, C lo, C hi) {
    auto v = py::reinterpret_borrow<py::array_t<T>>(values);
    Flags flags(v.shape(0));
    // Read after the allocation, with no Python call before the kernel.
    if (!has_shape(v, {flags.size()}) || !whole_items_of<T>(v)) {
        raise(PyExc_ValueError, "The property array changed while the point set was clipped");
    }
    const auto n = static_cast<std::size_t>(v.shape(0));
    const std::ptrdiff_t stride = v.strides(0) / static_cast<py::ssize_t>(sizeof(T));
    auto* out = reinterpret_cast<std::uint8_t*>(flags.mutable_data());
    const T* data = v.data();
    without_gil([&] { korvo::selection::range_mask<T, C>(data, n, stride, lo, hi, out); });
    return flags;
}

// A bound of the range as the comparison type C holds it (a Python float or int of that type).
template <class C>
C bound_as(py::handle b) {
    if constexpr (std::is_floating_point_v<C>) return static_cast<C>(to_double(b));
    else return static_cast<C>(int64_of(b));
}

// native_range, comparing as C, for the first of the element types T that
// `values` holds with a stride of whole items; false when it holds none.
template <class C, class... T>
bool native_range_of(const py::array& values, py::handle lo, py::handle hi, py::object& flags) {
    return ((whole_items_of<T>(values) &&
             (flags = native_range<T, C>(values, bound_as<C>(lo), bound_as<C>(hi)), true)) ||
            ...);
}

py::object range_flags(const Globals& g, py::object values, py::object vmin, py::object vmax) {
    py::object np = g["np"];
    if (plain_ndarray(values) && py::int_(np.attr("ndim")(vmin)).cast<int>() == 0 &&
        py::int_(np.attr("ndim")(vmax)).cast<int>() == 0) {
        auto a = py::reinterpret_borrow<py::array>(values);
        py::dtype common = np.attr("result_type")(values, vmin);
        if (a.ndim() == 1 && common.equal(py::dtype(np.attr("result_type")(values, vmax)))) {
            auto bound = [&](py::object b) { return np.attr("asarray")(b).attr("astype")(common).attr("item")(); };
            py::object lo = bound(vmin), hi = bound(vmax), flags;
            auto common_is = [&](auto item) { return common.equal(py::dtype::of<decltype(item)>()); };
            // float32 values against float32 bounds; any of these against float64 bounds; integers against integers
            const bool native =
                common_is(float{}) ? native_range_of<float, float>(a, lo, hi, flags)
                : common_is(double{}) ? native_range_of<double, float, double, std::int32_t, std::int64_t>(a, lo, hi, flags)
                : common_is(std::int64_t{}) || common_is(std::int32_t{})
                    ? native_range_of<std::int64_t, std::int32_t, std::int64_t>(a, lo, hi, flags)
                    : false;
            if (native) return flags;
        }
    }
    PyObject* both =
        PyNumber_And(rich_compare(values, vmin, Py_GE).ptr(), rich_compare(values, vmax, Py_LE).ptr());
    if (!both) throw py::error_already_set();
    return np.attr("asarray")(py::reinterpret_steal<py::object>(both), py::arg("dtype") = "bool");
}

// Whether each vertex (x, y of `xyz`) lies inside `polygon`: by matplotlib
// when present, else shapely, else the ray-tracing method (natively when it
// is the module's own).
py::object polygon_flags(const Globals& g, py::handle ray_tracing, py::object xyz, py::object polygon) {
    // Rows of numbers only, refused before any test: matplotlib's fails on
    // anything else with a SystemError.
    vertex_rows(xyz);
    py::object points = xy_columns(xyz);
    const Polygon checked = read_polygon(g, polygon, "polygon");
    // The truth of test(x, y) for every point, one call each.
    auto per_point = [&](auto test) {
        py::list inside;
        for (auto row : points) {
            auto xy = unpack(row, 2);
            inside.append(py::bool_(test(xy[0], xy[1])));
        }
        return inside;
    };
    py::object flags;
    if (py::bool_(g["point_in_polygon_use_mpltpath"])) {
        flags = g["mpltpath"].attr("Path")(polygon).attr("contains_points")(points);
    } else if (py::bool_(g["point_in_polygon_use_shapely"])) {
        py::object shape = g["Polygon"](polygon);
        py::object make_point = g["ShapelyPoint"];
        flags = per_point([&](py::handle x, py::handle y) { return shape.attr("contains")(make_point(x, y)); });
    } else {
        py::object method = g["ray_tracing_method"];
        if (method.is(ray_tracing)) flags = native_inside_flags(checked, xyz);
        if (!flags || flags.is_none()) {
            flags = per_point([&](py::handle x, py::handle y) { return method(x, y, polygon); });
        }
    }
    return flags;
}

}  // namespace

// Keeps the vertexes flagged in `selection` (one bool per vertex): every
// property and the vertex array are cut to them, then each property's
// percentiles are refreshed, each marker visual keeps its own markers of
// them and all visuals get the new positions. Stamps, range, clips and
// colour maps stay.
//
// Other threads may edit the set meanwhile (the cuts run without the GIL,
// the percentile refresh is Python): the selection is copied, the very
// arrays whose lengths were checked are held and all cut before any is
// written back, so a refused cut changes nothing and the arrays written
// back always agree in length.
void keep_vertexes(const Globals& g, py::object self, py::object selection) {
    py::object record = self.attr("vertexes");
    py::object xyz = record["xyz"];
    vertex_rows(xyz);  // the visuals take them once cut
    if (!py::isinstance<py::array>(xyz)) raise(PyExc_TypeError, "The point set's vertexes are no array to cut");
    const py::ssize_t n = py::len(xyz);
    const RowCutter cut(g, flags_copy(selection, n, "selection", "vertex"));

    struct Column {
        py::object name, record, values;
    };
    std::vector<Column> columns;
    py::object prop = self.attr("prop"), key = self.attr("prop_array_key");
    for (py::handle name : new_list(prop)) {
        py::object prop_record = prop[name];
        py::object values = prop_record[key];
        check_property_length(g, name, values, n);
        columns.push_back({py::reinterpret_borrow<py::object>(name), prop_record, values});
    }
    for (auto& column : columns) column.values = cut(column.values);
    py::object kept = cut(xyz);

    for (auto& column : columns) column.record[key] = column.values;
    record["xyz"] = kept;
    for (auto& column : columns) self.attr("update_prop_percentiles")(column.name);
    for (const char* viewers : {"vs2d", "vs3d"}) {
        for (py::handle visual : values_of(self.attr(viewers))) {
            py::object own = attr_or(visual, "_data", py::none());
            if (has_attr(visual, "select_markers") && !own.is_none() && py::len(own) == static_cast<std::size_t>(n)) {
                visual.attr("select_markers")(cut.flags());
            }
        }
    }
    self.attr("update_vs2d")(py::arg("pos") = xy_columns(kept));
    self.attr("update_vs3d")(py::arg("pos") = kept);
}

void crop_by_polygon(const Globals& g, py::object ray_tracing, py::object self, py::object polygon) {
    py::object flags = polygon_flags(g, ray_tracing, self.attr("vertexes")["xyz"], polygon);
    self.attr("keep_vertexes")(g["np"].attr("asarray")(flags, py::arg("dtype") = "bool"));
}

// TypeError naming the bound `param` unless numpy takes it as a number to
// compare the values with (the array libraries word that refusal apart). A
// text is no number, though numpy reads one naming a dtype ("f8") as that
// dtype.
void require_bound(const Globals& g, py::handle bound, const char* param) {
    if (bound.is_none()) return;
    bool number = !py::isinstance<py::str>(bound) && !py::isinstance<py::bytes>(bound);
    if (number) {
        try {
            g["np"].attr("result_type")(bound);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
            number = false;
        }
    }
    if (!number) {
        raise_fmt(PyExc_TypeError, "{} must be a number to compare the values with, not {!r}",
                  argument_named(param, "a bound of the range"), bound);
    }
}

void clip_by_prop_range(const Globals& g, py::object self, py::object prop_name, py::object vmin, py::object vmax) {
    py::object np = g["np"];
    require_bound(g, vmin, "vmin");
    require_bound(g, vmax, "vmax");
    py::object values = self.attr("prop")[prop_name][self.attr("prop_array_key")];
    py::object flags;
    if (py::int_(np.attr("size")(values)).cast<py::ssize_t>() == 0) {
        flags = np.attr("zeros")(py::len(values), py::arg("dtype") = "bool");
    } else {
        // A missing bound is the extreme of the numbers present: a NaN
        // neither sets a bound nor falls in a range.
        if (vmin.is_none()) vmin = np.attr("nanmin")(values);
        if (vmax.is_none()) vmax = np.attr("nanmax")(values);
        flags = range_flags(g, values, vmin, vmax);
    }
    self.attr("keep_vertexes")(flags);
}

void add_crop(ClassBuilder& c, py::object ray_tracing) {
    const Globals g = c.globals();
    c.def("crop_by_polygon", bind_front(&crop_by_polygon, g, ray_tracing), py::arg("polygon"),
          "Keep only the vertexes inside `polygon` (keep_vertexes).\n"
          "\n"
          "polygon: a sequence of (x, y) map points, at least three, not closed. The test is matplotlib's when\n"
          "present, else shapely's, else ray_tracing_method (even-odd rule). Raises ValueError for a polygon\n"
          "of fewer than three points or with a point that is not an (x, y) pair of numbers, TypeError for one\n"
          "with no length, TypeError or ValueError for vertexes that are not rows of (X, Y, Z) numbers, and\n"
          "keep_vertexes' errors; nothing is cut then.");
    c.def("clip_by_prop_range", bind_front(&clip_by_prop_range, g), py::arg("prop_name"), py::arg("vmin") = py::none(),
          py::arg("vmax") = py::none(),
          "Keep only the vertexes whose value of property `prop_name` lies in [vmin, vmax] (keep_vertexes).\n"
          "\n"
          "vmin, vmax: None takes the least / greatest value present; a NaN value is never kept.\n"
          "Raises KeyError for a name that is not a property, TypeError for a bound the values cannot be\n"
          "compared with, and keep_vertexes' errors; nothing is cut then.");
    c.def("keep_vertexes", bind_front(&keep_vertexes, g), py::arg("selection"),
          "Keep only the vertexes that `selection` flags: one bool per vertex.\n"
          "\n"
          "Every property, the vertexes and the marker visuals are cut to them, in order; percentiles are\n"
          "refreshed. Range, clips, colour maps and change stamps stay. Raises TypeError when there are no\n"
          "vertexes or they are no array, TypeError or ValueError for vertexes that are not rows of (X, Y, Z) numbers and ValueError\n"
          "for a selection or a property of another length, before anything changes.");
}

}  // namespace korvo::point
