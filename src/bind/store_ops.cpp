#include "store_ops.hpp"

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

void def_name_property(ClassBuilder& c) {
    c.property(
        "name", [](py::object self) { return self.attr("_name"); },
        [](py::object self, py::object value) { self.attr("_name") = value; });
}

}  // namespace korvo::bind
