// Moves of the vertexes in place: translation and scaling per axis, depth
// flips, and the line numbers under the vertexes.
#include "bind/method_calls.hpp"
#include "bind/pyops.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

namespace {

// `array[:, i] op= value`, in place as the interpreter runs it.
void inplace(py::object array, int i, py::handle value, PyObject* (*op)(PyObject*, PyObject*)) {
    py::object index = py::make_tuple(whole(), i);
    py::object col = array[index];
    PyObject* r = op(col.ptr(), value.ptr());
    if (!r) throw py::error_already_set();
    array[index] = py::reinterpret_steal<py::object>(r);
}

}  // namespace

void add_moves(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("translate_plot", [](py::object self) {
        py::object xyz = self.attr("vertexes")["xyz"];
        self.attr("update_vs2d")(py::arg("pos") = xy_columns(xyz));
        self.attr("update_vs3d")(py::arg("pos") = xyz);
    },
        "Move every visual to the vertexes: 2D visuals to (X, Y), 3D visuals to (X, Y, Z).");
    c.def(
        "translate_xyz",
        [g](py::object self, py::object ax, py::object ay, py::object az, py::object mx, py::object my,
            py::object mz) {
            py::object xyz = self.attr("vertexes")["xyz"];
            const py::int_ zero(0), one(1);
            const py::object shift[3] = {ax, ay, az}, scale[3] = {mx, my, mz};
            for (int i = 0; i < 3; ++i) {
                if (truth(shift[i], zero, Py_NE)) inplace(xyz, i, shift[i], PyNumber_InPlaceAdd);
            }
            for (int i = 0; i < 3; ++i) {
                if (truth(scale[i], one, Py_NE)) inplace(xyz, i, scale[i], PyNumber_InPlaceMultiply);
            }
            self.attr("set_xyz_range")();
            self.attr("translate_plot")();
            py::list names = new_list(g["COORDINATE_PROPERTY_NAMES"]);
            py::object prop = self.attr("prop");
            for (py::ssize_t i = 0, n = py::len(names); i < n; ++i) {
                py::object name = names[static_cast<size_t>(i)];
                if (prop.contains(name)) self.attr("update_property")(name, column(xyz, static_cast<int>(i)));
            }
        },
        py::arg("ax") = 0, py::arg("ay") = 0, py::arg("az") = 0, py::arg("mx") = 1, py::arg("my") = 1,
        py::arg("mz") = 1,
        "Move the vertexes in place: each becomes ((x + ax) * mx, (y + ay) * my, (z + az) * mz).\n"
        "\n"
        "The range, the visuals and the coordinate properties (X, Y, Z) present follow; the change stamps of\n"
        "the vertexes do not.");
    c.def("flip_depth", [g](py::object self) {
        py::object xyz = self.attr("vertexes")["xyz"];
        py::object index = py::make_tuple(whole(), 2);
        xyz[index] = g["np"].attr("negative")(xyz[index]);
        call_method(self, "update_vs3d", py::arg("pos") = xyz);
        self.attr("set_xyz_range")();
    },
        "Negate the Z of every vertex in place; the 3D visuals and the range follow.");
    c.def_static(
        "flip_vertexes_negative",
        [g](py::object vertexes) {
            py::object np = g["np"];
            py::object index = py::make_tuple(whole(), 2);
            const py::int_ zero(0);
            auto any_positive = [&] { return truth(np.attr("any")(rich_compare(vertexes[index], zero, Py_GT))); };
            if (any_positive()) vertexes[index] = np.attr("negative")(vertexes[index]);
            if (any_positive()) log_warning(g, "Z has both positive and negative values.");
        },
        py::arg("vertexes"),
        "Make the Z column of `vertexes` (n x 3 or wider) negative in place.\n"
        "\n"
        "When any Z is above 0 the whole column is negated; a warning is logged when it still mixes signs.\n"
        "Raises IndexError for an array without a third column.");
    c.def("calc_line_numbers", [g](py::object self) {
        return g["xy2ln"](self.attr("vertexes")["xyz"], py::arg("survey") = self.attr("survey"));
    },
        "The [inline, crossline] numbers of the nearest survey grid node under every vertex: a new n x 2\n"
        "int64 array in vertex order.");
}

}  // namespace korvo::point
