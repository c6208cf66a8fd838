// The cage's vertices are the unit cube; everything that belongs to a cube
// lies in its transform.
#include <algorithm>
#include <cmath>
#include <string>

#include "bind/errors.hpp"
#include "bind/picking.hpp"
#include "bind/pyops.hpp"
#include "bind/section_placement.hpp"
#include "boxframe.hpp"

namespace korvo::boxframe {

namespace py = pybind11;
using namespace korvo::bind;

namespace {

// Twelve segments, each from the corner with fewer coordinates at 1: the
// three from the origin, the rest of the face z = 0, the edges along z, the
// face z = 1.
constexpr float kUnitCage[24][3] = {
    {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1},  // axes
    {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 0},                        // face z = 0
    {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {0, 1, 0}, {0, 1, 1},  // along z
    {0, 0, 1}, {1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {1, 1, 1},  // face z = 1
};

constexpr const char* kOwnKeywords[] = {"pos", "color", "connect", "method"};

// The interpreter's TypeError for a keyword that a call receives twice.
[[noreturn]] void refuse_twice_given(py::handle function, const char* key) {
    std::string name = str_text(function.attr("__qualname__"));
    py::object module = attr_or(function, "__module__", py::none());
    if (py::isinstance<py::str>(module) && !module.equal(py::str("builtins"))) {
        name = text_of(module) + "." + name;
    }
    raise_fmt(PyExc_TypeError, "{}() got multiple values for keyword argument '{}'", name, key);
}

py::object placement(const Globals& g, py::handle cube) {
    const CubeAxes a = cube_axes(cube);
    py::object survey = cube.attr("survey");
    const bool down = compare(survey.attr("thumb"), py::str("down"), Py_EQ);
    const double azimuth = to_double(survey.attr("azimuth")["iline"]);
    py::object vxyz = cube.attr("dict_vxyz");
    const double orx = record_number(vxyz, "AXIS_ORX"), ory = record_number(vxyz, "AXIS_ORY"),
                 orz = record_number(vxyz, "AXIS_ORZ");

    // vispy inverts every matrix it is given, so a cube one line or one
    // sample thick gets a hair-thin extent there instead of none.
    const double hair =
        1e-9 * std::max({1.0, std::fabs(a.inline_span), std::fabs(a.crossline_span), std::fabs(a.depth_span)});
    auto extent = [hair](double len) { return len == 0.0 ? hair : len; };

    py::object tr = g["MatrixTransform"]();
    // Local x runs along an inline (crossline numbers), y across the inlines.
    tr.attr("scale")(vec3(extent(a.crossline_span), extent(a.inline_span), extent(a.depth_span)));
    tr.attr("scale")(vec3(1, 1, -1));
    if (down) tr.attr("scale")(vec3(1, -1, 1));
    tr.attr("rotate")(azimuth, vec3(0, 0, 1));
    tr.attr("translate")(vec3(orx, ory, -orz));
    return tr;
}

}  // namespace

void init_cage(const Globals& g, py::object self, py::object use_rgb, py::object edge_color, py::kwargs kwargs) {
    py::object base_init = g["LineVisual"].attr("__init__");
    py::object np = g["np"];
    py::list rows;
    for (const auto& p : kUnitCage) rows.append(vec3(p[0], p[1], p[2]));
    py::object pos = np.attr("array")(rows, py::arg("dtype") = np.attr("float32"));
    py::object colors = np.attr("zeros")(py::make_tuple(24, 4));
    colors[py::ellipsis()] = edge_color;
    if (truth(use_rgb)) {
        const py::slice red(0, 2, 1), green(2, 4, 1), blue(4, 6, 1);
        colors[red] = py::make_tuple(1, 0, 0, 1);
        colors[green] = py::make_tuple(0, 1, 0, 1);
        colors[blue] = py::make_tuple(0, 0, 1, 1);
    }
    // A keyword of our own given again is refused as the interpreter
    // refuses it (pybind11 would word it otherwise).
    for (const char* key : kOwnKeywords) {
        if (kwargs.contains(key)) refuse_twice_given(base_init, key);
    }
    py::dict all;
    all["pos"] = pos;
    all["color"] = colors;
    all["connect"] = "segments";
    all["method"] = "gl";
    for (auto item : kwargs) all[item.first] = item.second;
    base_init(self, **all);
}

void transform_to_cube(const Globals& g, py::object self, py::object cube) {
    // Built whole before it replaces the placement, so a cube that
    // cannot be read leaves the cage where it was.
    py::object tr = placement(g, cube);
    self.attr("transform") = tr;
    self.attr("unfreeze")();
    self.attr("interactive") = true;
    self.attr("queryable_in_3d") = true;
    self.attr("host_dob") = cube;
    self.attr("freeze")();
}

void query_in_3d(py::object self, py::object canvas, py::object event) { raise(PyExc_NotImplementedError); }

void add_members(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("__init__", bind_front(&init_cage, g), py::arg("use_rgb") = true,
          py::arg("edge_color") = py::make_tuple(1, 0.8, 0.08, 1),
          "Builds the twelve edges of the unit cube as 24 segment ends; transform_to_cube places them.\n\n"
          "With `use_rgb` the three edges from the origin along x, y and z are red, green and blue;\n"
          "`edge_color` (RGBA from 0 to 1, one colour or one per segment end) colours the others, or all\n"
          "without `use_rgb`. Further keywords go to LineVisual; pos, color, connect and method are the\n"
          "cage's own and given again raise TypeError.");
    c.def("transform_to_cube", bind_front(&transform_to_cube, g), py::arg("cube"),
          "Places the cage on `cube`'s box and makes the cube its host_dob; returns nothing.\n\n"
          "The unit cube is stretched to the cube's lengths along crosslines, inlines and depth, turned\n"
          "to the survey's inline azimuth and moved to the cube's origin corner (AXIS_ORX, AXIS_ORY,\n"
          "AXIS_ORZ). The cube's records are read first, so one that cannot be read leaves the cage as it was.");
    def_query_in_3d(c, "The cage offers no picking: always raises NotImplementedError.", &query_in_3d);
}

}  // namespace korvo::boxframe
