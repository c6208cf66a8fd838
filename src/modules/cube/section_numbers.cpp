// The section numbers the cube shows: stored as given (between grid lines,
// the line shown), or the middle sections.
#include "bind/pyops.hpp"
#include "bind/section_numbers.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

void set_section_number(const Globals& g, py::object self, py::object section_number) {
    if (section_number.is_none()) section_number = self.attr("init_section_number")();
    // The record is kept itself; a number between lines becomes, in
    // place, the line its section shows.
    const py::object vidx =
        py::isinstance<py::dict>(section_number) ? attr_or(self, "dict_vidx", py::handle()) : py::object();
    if (vidx) {
        for (const char* type : {"iline", "xline", "depth"}) {
            py::str key(type);
            if (!section_number.contains(key)) continue;
            py::object number = section_number[key];
            py::object line = grid_line(g, vidx, key, number);
            if (!line.is(number)) section_number[key] = line;
        }
    }
    self.attr("section_number") = section_number;
}

py::dict init_section_number(const Globals& g, py::object self) {
    py::object values = g["vidx_dict2list"](self.attr("dict_vidx"));
    const py::int_ two(2);
    py::dict numbers;
    const char* types[] = {"iline", "xline", "depth"};
    for (int axis = 0; axis < 3; ++axis) {
        auto v = unpack(values[py::slice(4 * axis, 4 * axis + 4, 1)], 4);
        const py::object &first = v[0], &increment = v[2], &count = v[3];
        // int(AMNT / 2), not checks.hpp's sample_count: a float count of 101.0 gives the index of 101
        numbers[types[axis]] = first + increment * to_int(count / two);
    }
    return numbers;
}

void add_section_numbers(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("set_section_number", bind_front(&set_section_number, g), py::arg("section_number") = py::none(),
          "Store the section numbers shown, a dict with \"iline\", \"xline\" and \"depth\".\n"
          "\n"
          "section_number: None stores the middle sections (init_section_number()). The dict itself is kept;\n"
          "a number between grid lines becomes, in place, the line its section shows.");
    c.def("init_section_number", bind_front(&init_section_number, g),
          "The middle sections as a new dict {\"iline\": ..., \"xline\": ..., \"depth\": ...}; stores nothing.\n"
          "\n"
          "Each is FRST + NCRT * int(AMNT / 2) of its axis in the volume index.");
}

}  // namespace korvo::cube
