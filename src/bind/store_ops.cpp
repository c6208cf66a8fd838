#include "store_ops.hpp"

#include "pyops.hpp"

namespace korvo::bind {

void def_set_database(ClassBuilder& c) {
    c.def("set_database", [](py::object self, py::object file) { self.attr("db_sqlite_file") = file; },
          py::arg("file") = py::none());
}

void def_open_sqlite(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("open_sqlite", [g](py::object self) {
        self.attr("db_sqlite") = g["DBSQLite"](py::arg("file") = self.attr("db_sqlite_file"));
    });
}

void def_create_sqlite_tables(ClassBuilder& c) {
    c.def("create_sqlite_tables", [](py::object self) { self.attr("db_sqlite").attr("create_tables")(); });
}

void def_remove_sqlite_tables(ClassBuilder& c) {
    c.def("remove_sqlite_tables", [](py::object self) {
        self.attr("open_sqlite")();
        self.attr("db_sqlite").attr("remove_tables")(self.attr("name"));
        self.attr("commit_sqlite")();
        self.attr("close_sqlite")();
    });
}

void def_commit_sqlite(ClassBuilder& c) {
    c.def("commit_sqlite", [](py::object self) { self.attr("db_sqlite").attr("connect").attr("commit")(); });
}

void def_close_sqlite(ClassBuilder& c) {
    c.def("close_sqlite", [](py::object self) { self.attr("db_sqlite").attr("connect").attr("close")(); });
}

void def_store_bracket(ClassBuilder& c) {
    def_set_database(c);
    def_commit_sqlite(c);
    def_open_sqlite(c);
    def_create_sqlite_tables(c);
    def_remove_sqlite_tables(c);
    def_close_sqlite(c);
}

void def_name_property(ClassBuilder& c) {
    c.property(
        "name", [](py::object self) { return self.attr("_name"); },
        [](py::object self, py::object value) { self.attr("_name") = value; });
}

void SaveTarget::put(const char* what, py::handle value) const { db.attr(what)(name, value); }

void SaveTarget::put_flagged(const char* what, py::handle value) const {
    db.attr(what)(name, value, py::arg("to_project") = to_project, py::arg("to_object") = to_object);
}

void SaveTarget::put_props() const {
    db.attr("save_props")(name, self.attr("prop"), self.attr("prop_array_key"), py::arg("to_project") = to_project,
                          py::arg("to_object") = to_object);
}

bool has_no_rows(py::handle array) {
    py::tuple shape = py::module_::import("numpy").attr("shape")(array);
    return !shape.empty() && shape[0].cast<py::ssize_t>() == 0;
}

// A set cropped or clipped to no vertex has no range to compute at load:
// its range travels with the vertexes, so that it loads back as saved.
void SaveTarget::put_vertexes() const {
    py::object vertexes = self.attr("vertexes");
    py::object xyz_range = self.attr("xyz_range");
    if (xyz_range.is_none() || !has_no_rows(vertexes[py::str("xyz")])) {
        put_flagged("save_vtx", vertexes);
        return;
    }
    db.attr("save_vtx")(name, vertexes, py::arg("to_project") = to_project, py::arg("to_object") = to_object,
                        py::arg("xyz_range") = xyz_range);
}

void def_save_to_sqlite(ClassBuilder& c, std::function<void(const SaveTarget&)> steps) {
    const Globals g = c.globals();
    c.def(
        "save_to_sqlite",
        [g, steps](py::object self, py::object db_sqlite, py::object to_project, py::object to_object) {
            py::object name = self.attr("name");
            log_info(g, "Start save object: {}", name);
            py::object db = db_sqlite.is_none() ? py::object(self.attr("db_sqlite")) : db_sqlite;
            steps(SaveTarget{self, db, name, to_project, to_object});
            log_info(g, "Done save object: {}", name);
        },
        py::arg("db_sqlite") = py::none(), py::arg("to_project") = true, py::arg("to_object") = false);
}

LoadSnapshot::LoadSnapshot(py::handle self)
    : db_(self.attr("db_sqlite")), token_(db_.attr("begin_load")(self.attr("name"))) {}

void LoadSnapshot::end() {
    open_ = false;
    db_.attr("end_load")(token_);
}

LoadSnapshot::~LoadSnapshot() {
    if (!open_) return;
    py::error_scope keep;  // the load's own error is the one reported
    try {
        db_.attr("end_load")(token_);
    } catch (...) {  // a destructor must not throw
    }
}

void def_load_from_sqlite_props(ClassBuilder& c) {
    c.def(
        "load_from_sqlite_props",
        [](py::object self, py::object save) {
            py::object rows = self.attr("db_sqlite").attr("load_props")(self.attr("name"));
            for (py::handle row : rows) {
                auto v = unpack(row, 4);
                self.attr("add_property")(v[0], py::arg("array") = v[1], py::arg("clip") = v[2],
                                          py::arg("gradient") = v[3], py::arg("save") = save);
            }
        },
        py::arg("save") = true);
}

void def_load_from_sqlite_cprop(ClassBuilder& c) {
    c.def("load_from_sqlite_cprop", [](py::object self) {
        py::object prop_name = self.attr("db_sqlite").attr("load_cprop")(self.attr("name"));
        self.attr("set_current_property")(py::arg("prop_name") = prop_name);
    });
}

}  // namespace korvo::bind
