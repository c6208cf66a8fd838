// Label set persistence: geometry type, vertexes, texts and text style in the
// label package's store. Properties, current property and atom style stay in
// memory only.
#include "bind/errors.hpp"
#include "bind/store_ops.hpp"
#include "label.hpp"

namespace korvo::label {

using namespace korvo::bind;

namespace {

// A text style as a load takes it back: None (the default) or a record,
// which the load's set_font gives a new font.
void check_stored_text_style(py::handle self, py::handle text_style, StoreEnd end) {
    if (!text_style.is_none() && !PyDict_Check(text_style.ptr()))
        refuse_stored(self, "text style", "tsty",
                      formatted("not None or a dict but {}", stored_value_text(text_style)), end);
}

}  // namespace

void save_label_records(const SaveTarget& t) {
    if (t.writes_flagged()) check_stored_vertexes(t.self, t.self.attr("vertexes")["xyz"], StoreEnd::save);
    check_stored_text_style(t.self, t.self.attr("text_style"), StoreEnd::save);
    t.put("save_geom", t.self.attr("geometry_type"));
    t.put_vertexes();
    t.put_flagged("save_lbl", t.self.attr("vertexes"));
    t.put("save_tsty", t.self.attr("text_style"));
}

// A loaded style carries no usable font: every load makes a new default one.
void load_from_sqlite(const Globals& g, py::object self, py::object save) {
    py::object name = self.attr("name");
    log_info(g, "Start load {}", name);
    LoadSnapshot snapshot(self);
    self.attr("load_from_sqlite_vtx")(py::arg("save") = save);
    self.attr("load_from_sqlite_lbl")(py::arg("save") = save);
    self.attr("load_from_sqlite_tsty")();
    snapshot.end();
    self.attr("set_font")();
    snapshot.done();
    log_info(g, "Complete load {}", name);
}

void load_from_sqlite_lbl(py::object self, py::object save) {
    py::object labels = self.attr("db_sqlite").attr("load_lbl")(self.attr("name"));
    self.attr("set_labels")(py::arg("labels") = labels, py::arg("save") = save);
}

void load_from_sqlite_tsty(py::object self) {
    py::object text_style = self.attr("db_sqlite").attr("load_tsty")(self.attr("name"));
    check_stored_text_style(self, text_style, StoreEnd::load);
    self.attr("set_text_style")(text_style);
}

void add_persistence(ClassBuilder& c) {
    const Globals g = c.globals();
    def_open_sqlite(c);

    def_save_to_sqlite(c, &save_label_records);

    c.def("load_from_sqlite", bind_front(&load_from_sqlite, g), py::arg("save") = true,
          "Load the label set stored under its name from its open store `db_sqlite`.\n"
          "\n"
          "Reads the vertexes, texts and text style, then sets a new default font. save: handed to the\n"
          "vertexes and texts (False when the set comes from the project's own database). A failure leaves the\n"
          "set as it was.");

    c.def("load_from_sqlite_lbl", &load_from_sqlite_lbl, py::arg("save") = true,
          "Set the texts stored under the set's name in `db_sqlite`; save: handed to set_labels.");

    c.def("load_from_sqlite_tsty", &load_from_sqlite_tsty,
          "Set the text style stored under the set's name in `db_sqlite`.\n"
          "\n"
          "Raises ValueError, changing nothing, when the store holds neither None nor a dict.");
}

}  // namespace korvo::label
