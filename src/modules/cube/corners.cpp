// The cube's cage corners and its XYZ range, from the corner record.
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

void make_cage_vertexes(const Globals& g, py::object self) {
    py::object r = self.attr("dict_vxyz");
    py::object orx = r["AXIS_ORX"], ory = r["AXIS_ORY"], orz = r["AXIS_ORZ"];
    py::object xlx = r["AXIS_XLX"], xly = r["AXIS_XLY"], xlz = r["AXIS_XLZ"];
    py::object ilx = r["AXIS_ILX"], ily = r["AXIS_ILY"], ilz = r["AXIS_ILZ"];
    // One bottom Z, minus AXIS_DPZ, is shared by all four lower rows, while each upper row keeps
    // its own corner's Z.
    py::object bottom = -py::reinterpret_borrow<py::object>(r["AXIS_DPZ"]);
    // The far corner completes the parallelogram spanned from the origin: inline end plus
    // crossline end minus origin, so origin (0, 0), crossline end (100, 0) and inline end (0, 50)
    // give (100, 50).
    py::object vtx = ilx + xlx - orx, vty = ily + xly - ory, vtz = ilz + xlz - orz;
    // All eight corners in the scene's convention, Z = minus depth.
    py::list rows;
    rows.append(py::make_tuple(orx, ory, -orz));
    rows.append(py::make_tuple(xlx, xly, -xlz));
    rows.append(py::make_tuple(ilx, ily, -ilz));
    rows.append(py::make_tuple(vtx, vty, -vtz));
    rows.append(py::make_tuple(orx, ory, bottom));
    rows.append(py::make_tuple(xlx, xly, bottom));
    rows.append(py::make_tuple(ilx, ily, bottom));
    rows.append(py::make_tuple(vtx, vty, bottom));
    self.attr("vertexes") = g["np"].attr("array")(rows);
}

py::object get_cage_vertexes(py::object self) {
    // Made only while `vertexes` is None and kept afterwards, so code that changes the corner
    // record must call make_cage_vertexes again, as translate_xyz and flip_depth do.
    if (self.attr("vertexes").is_none()) self.attr("make_cage_vertexes")();
    return self.attr("vertexes");
}

void init_xyz_range(const Globals& g, py::object self) {
    py::object v = self.attr("get_cage_vertexes")();
    py::object np = g["np"];
    // Column-wise minima and maxima of the eight rows; because Z is minus depth, row 0 holds the
    // deepest Z, for example -2000 against 0 for a cube from depth 0 to 2000.
    self.attr("xyz_range") =
        np.attr("vstack")(py::make_tuple(v.attr("min")(py::arg("axis") = 0), v.attr("max")(py::arg("axis") = 0)));
}

void add_corners(ClassBuilder& c) {
    // The globals are bound into the two methods that use numpy; get_cage_vertexes needs none.
    const Globals g = c.globals();
    c.def("make_cage_vertexes", bind_front(&make_cage_vertexes, g),
          "Set `vertexes` to the eight cage corners of the corner record.\n"
          "\n"
          "An 8 x 3 array of (X, Y, Z) rows, Z being minus the depth: origin, crossline-axis end, inline-axis\n"
          "end and far corner at the first depth, then the same four at the last depth (AXIS_DPZ).");
    c.def("get_cage_vertexes", &get_cage_vertexes,
          "The cage corners `vertexes` (8 x 3, see make_cage_vertexes), made first when there are none.");
    c.def("init_xyz_range", bind_front(&init_xyz_range, g),
          "Set `xyz_range` from the cage corners: a 2 x 3 array, row 0 the minima and row 1 the maxima of X, Y, Z.");
}

}  // namespace korvo::cube
