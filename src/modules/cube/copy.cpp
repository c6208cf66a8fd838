// A copy of the cube under a new name: own records and arrays, same survey.
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

py::object copy_object(const Globals& g, py::object self, py::object new_name) {
    py::object copy = g["copy"];
    py::object deepcopy = copy.attr("deepcopy");
    py::object cube = g["Cube"](new_name);
    cube.attr("dict_parm") = deepcopy(self.attr("dict_parm"));
    cube.attr("dict_vidx") = deepcopy(self.attr("dict_vidx"));
    cube.attr("dict_vxyz") = deepcopy(self.attr("dict_vxyz"));
    cube.attr("survey") = self.attr("survey");
    py::object key = self.attr("prop_array_key");
    py::object source = self.attr("prop");
    for (py::handle name : py::list(source)) {
        py::object record = source[name];
        py::object array = record[key].attr("copy")();
        // Clip and gradient by value: no container is shared with the source.
        cube.attr("add_property")(name, py::arg("array") = array, py::arg("clip") = deepcopy(record["colorClip"]),
                                  py::arg("gradient") = deepcopy(record["colorGradient"]));
        // Percentiles exist only once computed; a fresh cube has none.
        if (record.contains("arrayPercentiles")) {
            cube.attr("prop")[name]["arrayPercentiles"] = deepcopy(record["arrayPercentiles"]);
        }
    }
    cube.attr("set_current_property")(py::arg("prop_name") = self.attr("current_property"));
    // A record of its own: section moves and flips of one cube leave the other's alone.
    cube.attr("set_section_number")(py::arg("section_number") = copy.attr("copy")(self.attr("section_number")));
    cube.attr("init_xyz_range")();
    cube.attr("init_colormap")();
    return cube;
}

void add_copy(ClassBuilder& c) {
    c.def("copy_object", bind_front(&copy_object, c.globals()), py::arg("new_name"),
          "A new Cube named `new_name` holding copies of this cube's records, properties and section numbers.\n"
          "\n"
          "Property arrays, clips, gradients and percentiles are copied; the survey is shared. This cube is\n"
          "not changed.");
}

}  // namespace korvo::cube
