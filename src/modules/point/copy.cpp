// Copies of a point set: the copy module's hooks give a new, empty point
// set; copy_object one holding copies of the vertexes, properties and range.
#include "bind/copy_ops.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

py::object empty_copy(const Globals& g, py::object self) { return g["Point"](self.attr("name")); }

py::object empty_deepcopy(const Globals& g, py::object self, py::object memodict) {
    return g["Point"](g["copy"].attr("deepcopy")(self.attr("name"), memodict));
}

py::object copy_object(const Globals& g, py::object self, py::object new_name) {
    py::object copy = g["Point"](new_name);
    copy.attr("set_atom_style")(self.attr("atom_style"));
    copy_properties(g, self, copy);
    // Absent vertexes or range stay absent in the copy.
    set_copy_unless_none(g, copy, "set_vertexes", self.attr("vertexes")["xyz"]);
    set_copy_unless_none(g, copy, "set_xyz_range", self.attr("xyz_range"));
    return copy;
}

void add_copy(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("__copy__", bind_front(&empty_copy, g), "A new, empty point set of the same name.");
    // One memo dictionary, made with the class, for every call that gives none.
    c.def("__deepcopy__", bind_front(&empty_deepcopy, g), py::arg("memodict") = py::dict(),
          "A new, empty point set named by a deep copy of this name.");
    c.def("copy_object", bind_front(&copy_object, g), py::arg("new_name"),
          "A new Point named `new_name` with this set's atom style and copies of its properties, vertexes and\n"
          "range; what this set lacks, the copy lacks too.");
}

}  // namespace korvo::point
