// Copies of a point set: the copy module's hooks give a new, empty point
// set; copy_object one holding copies of the vertexes, properties and range.
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

void add_copy(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("__copy__", [g](py::object self) { return g["Point"](self.attr("name")); });
    // One memo dictionary, made with the class, for every call that gives none.
    c.def(
        "__deepcopy__",
        [g](py::object self, py::object memodict) {
            return g["Point"](g["copy"].attr("deepcopy")(self.attr("name"), memodict));
        },
        py::arg("memodict") = py::dict());
    c.def(
        "copy_object",
        [g](py::object self, py::object new_name) {
            py::object np = g["np"];
            py::object copy = g["Point"](new_name);
            copy.attr("set_atom_style")(self.attr("atom_style"));
            py::object prop = self.attr("prop"), key = self.attr("prop_array_key");
            for (auto name : prop) {
                py::object record = prop[name];
                copy.attr("add_property")(name, py::arg("array") = np.attr("copy")(record[key]),
                                          py::arg("clip") = record["colorClip"],
                                          py::arg("gradient") = record["colorGradient"]);
            }
            copy.attr("set_current_property")(py::arg("prop_name") = self.attr("current_property"));
            // Absent vertexes or range stay absent in the copy.
            py::object xyz = self.attr("vertexes")["xyz"];
            if (!xyz.is_none()) copy.attr("set_vertexes")(np.attr("copy")(xyz));
            py::object xyz_range = self.attr("xyz_range");
            if (!xyz_range.is_none()) copy.attr("set_xyz_range")(np.attr("copy")(xyz_range));
            return copy;
        },
        py::arg("new_name"));
}

}  // namespace korvo::point
