// Label set persistence: geometry type, vertexes, texts and text style in the
// label package's store. Properties, current property and atom style stay in
// memory only.
#include "bind/store_ops.hpp"
#include "label.hpp"

namespace korvo::label {

using namespace korvo::bind;

void add_persistence(ClassBuilder& c) {
    const Globals g = c.globals();
    def_open_sqlite(c);

    c.def(
        "save_to_sqlite",
        [g](py::object self, py::object db_sqlite, py::object to_project, py::object to_object) {
            py::object name = self.attr("name");
            log_info(g, "Start save object: {}", name);
            py::object db = db_sqlite.is_none() ? self.attr("db_sqlite") : db_sqlite;
            py::object vertexes = self.attr("vertexes");
            db.attr("save_geom")(name, self.attr("geometry_type"));
            db.attr("save_vtx")(name, vertexes, py::arg("to_project") = to_project, py::arg("to_object") = to_object);
            db.attr("save_lbl")(name, vertexes, py::arg("to_project") = to_project, py::arg("to_object") = to_object);
            db.attr("save_tsty")(name, self.attr("text_style"));
            log_info(g, "Done save object: {}", name);
        },
        py::arg("db_sqlite") = py::none(), py::arg("to_project") = true, py::arg("to_object") = false);

    // A loaded style carries no usable font: every load makes a new default one.
    c.def(
        "load_from_sqlite",
        [g](py::object self, py::object save) {
            py::object name = self.attr("name");
            log_info(g, "Start load {}", name);
            self.attr("load_from_sqlite_vtx")(py::arg("save") = save);
            self.attr("load_from_sqlite_lbl")(py::arg("save") = save);
            self.attr("load_from_sqlite_tsty")();
            self.attr("set_font")();
            log_info(g, "Complete load {}", name);
        },
        py::arg("save") = true);

    c.def(
        "load_from_sqlite_lbl",
        [](py::object self, py::object save) {
            py::object labels = self.attr("db_sqlite").attr("load_lbl")(self.attr("name"));
            self.attr("set_labels")(py::arg("labels") = labels, py::arg("save") = save);
        },
        py::arg("save") = true);

    c.def("load_from_sqlite_tsty", [](py::object self) {
        py::object text_style = self.attr("db_sqlite").attr("load_tsty")(self.attr("name"));
        self.attr("set_text_style")(text_style);
    });
}

}  // namespace korvo::label
