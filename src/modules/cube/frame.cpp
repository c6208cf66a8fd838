// The cube's constructor and name.
#include "bind/store_ops.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

namespace {

// A new dict of three new empty dicts, one per section type; each call builds its own, so
// slabpicture and section_image never share an inner dict.
py::dict by_section_type() {
    py::dict d;
    d["iline"] = py::dict();
    d["xline"] = py::dict();
    d["depth"] = py::dict();
    return d;
}

}  // namespace

// __init__ after the name: every attribute an empty cube holds.
void init_cube(const Globals& g, py::object self) {
    // The class's geometry_type, set to "Cube" where the module builds the class, is copied onto
    // the instance.
    self.attr("geometry_type") = g["Cube"].attr("geometry_type");
    self.attr("prop") = py::dict();
    self.attr("current_property") = py::none();
    self.attr("survey") = py::none();
    self.attr("slabpicture") = by_section_type();
    self.attr("section_image") = by_section_type();
    self.attr("section_image_info") = py::dict();
    self.attr("section_number") = py::dict();
    self.attr("aline_section") = py::dict();
    self.attr("aline_image") = py::dict();
    self.attr("vertexes") = py::none();
    self.attr("db_sqlite") = py::none();
    self.attr("cage") = py::dict();
    self.attr("style_pages") = g.list({"GraphicsPage", "DataInfoPage"});
}

// def_named_init takes the name; init_cube, with the module's globals bound in front, fills in the
// rest.
void add_frame(ClassBuilder& c) {
    def_named_init(c, "Make an empty cube named `name`: no grid, no properties, no survey.",
                   bind_front(&init_cube, c.globals()));
}

}  // namespace korvo::cube
