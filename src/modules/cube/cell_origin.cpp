// The cube's cell count and origin, read from its records.
#include "bind/pyops.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

py::object get_cell_number(py::object self) {
    py::object vidx = self.attr("dict_vidx");
    py::object product = vidx["IL_AMNT"] * vidx["XL_AMNT"];
    return to_int(product * vidx["DP_AMNT"]);
}

void init_origin(const Globals& g, py::object self) {
    py::object vxyz = self.attr("dict_vxyz");
    py::list xyz;
    xyz.append(vxyz["AXIS_ORX"]);
    xyz.append(vxyz["AXIS_ORY"]);
    xyz.append(vxyz["AXIS_ORZ"]);
    // float64 so that a shift of 12.5 on whole-number corners stays exact
    self.attr("origin_xyz") = g["np"].attr("array")(xyz, py::arg("dtype") = g["np"].attr("float64"));
}

void add_cell_origin(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("get_cell_number", &get_cell_number,
          "Number of samples of the cube: IL_AMNT x XL_AMNT x DP_AMNT of the volume index, as an int.");
    c.def("init_origin", bind_front(&init_origin, g),
          "Set `origin_xyz`, the corner record's origin (AXIS_ORX, AXIS_ORY, AXIS_ORZ), as a float64 array of 3.");
}

}  // namespace korvo::cube
