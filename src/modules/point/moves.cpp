// Moves of the vertexes in place: translation and scaling per axis, depth
// flips, and the line numbers under the vertexes.
#include <string>

#include "bind/checks.hpp"
#include "bind/pyops.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

namespace {

// `array[:, i] op= value`, in place as the interpreter runs it; the write
// back of the column, a second pass over it, is left out where it changes
// nothing (a plain array changed in place through its own view).
void inplace(py::object array, int i, py::handle value, PyObject* (*op)(PyObject*, PyObject*)) {
    py::object index = py::make_tuple(whole(), i);
    py::object col = array[index];
    auto r = py::reinterpret_steal<py::object>(op(col.ptr(), value.ptr()));
    if (!r) throw py::error_already_set();
    if (r.is(col) && plain_ndarray(array)) return;
    array[index] = r;
}

}  // namespace

void translate_plot(py::object self) {
    py::object xyz = self.attr("vertexes")["xyz"];
    vertex_rows(xyz);
    self.attr("update_vs2d")(py::arg("pos") = xy_columns(xyz));
    self.attr("update_vs3d")(py::arg("pos") = xyz);
}

void translate_xyz(const Globals& g, py::object self, py::object ax, py::object ay, py::object az, py::object mx,
                   py::object my, py::object mz) {
    py::object xyz = self.attr("vertexes")["xyz"];
    vertex_rows(xyz);
    const py::int_ zero(0), one(1);
    const py::object shift[3] = {ax, ay, az}, scale[3] = {mx, my, mz};
    static const char* const shift_names[3] = {"ax", "ay", "az"}, *scale_names[3] = {"mx", "my", "mz"};
    static const char* const axes[3] = {"X", "Y", "Z"};
    // Each step as numpy applies it; on the trial copy a refusal names the argument.
    auto step = [&](py::object target, int i, bool shifting, bool trial) {
        const py::object& value = shifting ? shift[i] : scale[i];
        if (!truth(value, shifting ? zero : one, Py_NE)) return;
        try {
            inplace(target, i, value, shifting ? PyNumber_InPlaceAdd : PyNumber_InPlaceMultiply);
        } catch (py::error_already_set& e) {
            const bool type_error = e.matches(PyExc_TypeError);
            if (!trial || (!type_error && !e.matches(PyExc_ValueError))) throw;
            const std::string what = std::string(shifting ? "a shift along " : "a scale of ") + axes[i];
            raise_fmt(type_error ? PyExc_TypeError : PyExc_ValueError, "{} cannot be applied to the vertexes: {}",
                      argument_named(shifting ? shift_names[i] : scale_names[i], what), e.value());
        }
    };
    auto move = [&](py::object target, bool trial) {
        for (int i = 0; i < 3; ++i) step(target, i, true, trial);
        for (int i = 0; i < 3; ++i) step(target, i, false, trial);
    };
    // First on a copy of the first row: what numpy cannot apply in
    // place (a float on integer vertexes) fails there, in numpy's words
    // after the argument's name, before any column is moved.
    move(g["np"].attr("array")(xyz[py::slice(0, 1, 1)]), true);
    move(xyz, false);
    self.attr("set_xyz_range")();
    self.attr("translate_plot")();
    py::list names = new_list(g["COORDINATE_PROPERTY_NAMES"]);
    py::object prop = self.attr("prop");
    for (py::ssize_t i = 0, n = py::len(names); i < n; ++i) {
        py::object name = names[static_cast<size_t>(i)];
        if (prop.contains(name)) self.attr("update_property")(name, column(xyz, static_cast<int>(i)));
    }
}

void flip_depth(const Globals& g, py::object self) {
    py::object xyz = self.attr("vertexes")["xyz"];
    vertex_rows(xyz);
    py::object index = py::make_tuple(whole(), 2);
    py::object negative = g["np"].attr("negative");
    if (plain_ndarray(xyz)) {
        py::object z = xyz[index];
        negative(z, py::arg("out") = z);  // in place: one pass, no temporary column
    } else {
        xyz[index] = negative(xyz[index]);
    }
    self.attr("update_vs3d")(py::arg("pos") = xyz);
    self.attr("set_xyz_range")();
}

void flip_vertexes_negative(const Globals& g, py::object vertexes) {
    require_record(vertexes, "vertexes", "rows of (X, Y, Z)", "an array");
    py::object np = g["np"];
    py::object index = py::make_tuple(whole(), 2);
    const py::int_ zero(0);
    auto any_positive = [&] { return truth(np.attr("any")(rich_compare(vertexes[index], zero, Py_GT))); };
    if (any_positive()) vertexes[index] = np.attr("negative")(vertexes[index]);
    if (any_positive()) log_warning(g, "Z has both positive and negative values.");
}

py::object calc_line_numbers(const Globals& g, py::object self) {
    return g["xy2ln"](self.attr("vertexes")["xyz"], py::arg("survey") = self.attr("survey"));
}

void add_moves(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("translate_plot", &translate_plot,
          "Move every visual to the vertexes: 2D visuals to (X, Y), 3D visuals to (X, Y, Z).\n"
          "\n"
          "Raises TypeError or ValueError for vertexes that are not rows of (X, Y, Z) numbers.");
    c.def("translate_xyz", bind_front(&translate_xyz, g),
          py::arg("ax") = 0, py::arg("ay") = 0, py::arg("az") = 0,  // shifts
          py::arg("mx") = 1, py::arg("my") = 1, py::arg("mz") = 1,  // then scales
          "Move the vertexes in place: each becomes ((x + ax) * mx, (y + ay) * my, (z + az) * mz).\n\n"
          "The range, the visuals and the coordinate properties (X, Y, Z) present follow; the change stamps of\n"
          "the vertexes do not. Raises TypeError or ValueError for vertexes that are not rows of (X, Y, Z)\n"
          "numbers, and numpy's error for a move they cannot take in place, before any vertex moves.");
    c.def("flip_depth", bind_front(&flip_depth, g),
          "Negate the Z of every vertex in place; the 3D visuals and the range follow.\n"
          "\n"
          "Raises TypeError or ValueError for vertexes that are not rows of (X, Y, Z) numbers, before any\n"
          "vertex moves.");
    c.def_static("flip_vertexes_negative", bind_front(&flip_vertexes_negative, g), py::arg("vertexes"),
                 "Make the Z column of `vertexes` (n x 3 or wider) negative in place.\n"
                 "\n"
                 "When any Z is above 0 the whole column is negated; a warning is logged when it still mixes signs.\n"
                 "Raises IndexError for an array without a third column.");
    c.def("calc_line_numbers", bind_front(&calc_line_numbers, g),
          "The [inline, crossline] numbers of the nearest survey grid node under every vertex: a new n x 2\n"
          "int64 array in vertex order.");
}

}  // namespace korvo::point
