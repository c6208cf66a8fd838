// Copies of a label set: vertexes, texts and range copied, the text style
// record shared, a new default font; no properties, atom style or survey.
#include "bind/copy_ops.hpp"
#include "label.hpp"

namespace korvo::label {

using namespace korvo::bind;

py::object copy_object(const Globals& g, py::object self, py::object new_name) {
    py::object copied = g["Label"](new_name);
    copied.attr("set_text_style")(self.attr("text_style"));
    copied.attr("set_font")();
    // What the source lacks, the copy lacks too: no vertexes, texts
    // or range is copied as nothing, not as an array holding None.
    py::object vertexes = self.attr("vertexes");
    set_copy_unless_none(g, copied, "set_vertexes", vertexes["xyz"]);
    py::object labels = vertexes["label"];
    copied.attr("set_labels")(copy_unless_none(g, labels));
    set_copy_unless_none(g, copied, "set_xyz_range", self.attr("xyz_range"));
    return copied;
}

void add_copy(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("copy_object", bind_front(&copy_object, g), py::arg("new_name"),
          "A new Label named `new_name` with copies of the vertexes, texts and range, the same text style\n"
          "record and a new default font; properties, atom style and survey are not copied.");
}

}  // namespace korvo::label
