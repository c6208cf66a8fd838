// Persistence through the point package's store, and the removal and
// renaming of a property together with its rows in the object's store.
#include "bind/property_forwarders.hpp"
#include "bind/pyops.hpp"
#include "bind/store_ops.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

void add_persistence(ClassBuilder& c) {
    const Globals g = c.globals();
    // Renaming a property onto its own name loses nothing and passes.
    const PropertyNaming naming{PropertyNaming::Match::equals_operator, true,
                                "Cannot rename property {!r} to {!r}: a property of that name exists"};
    def_remove_property(c, naming);
    def_rename_property(c, naming);
    def_set_database(c);
    def_commit_sqlite(c);
    def_open_sqlite(c);
    def_create_sqlite_tables(c);
    def_remove_sqlite_tables(c);
    def_close_sqlite(c);
    c.def(
        "save_to_sqlite",
        [g](py::object self, py::object db_sqlite, py::object to_project, py::object to_object) {
            py::object name = self.attr("name");
            log_info(g, "Start save object: {}", name);
            py::object db = db_sqlite.is_none() ? self.attr("db_sqlite") : db_sqlite;
            db.attr("save_atom")(name, self.attr("atom_style"));
            db.attr("save_geom")(name, self.attr("geometry_type"));
            db.attr("save_cprop")(name, self.attr("current_property"));
            db.attr("save_vtx")(name, self.attr("vertexes"), py::arg("to_project") = to_project,
                                py::arg("to_object") = to_object);
            db.attr("save_props")(name, self.attr("prop"), self.attr("prop_array_key"),
                                  py::arg("to_project") = to_project, py::arg("to_object") = to_object);
            log_info(g, "Done save object: {}", name);
        },
        py::arg("db_sqlite") = py::none(), py::arg("to_project") = true, py::arg("to_object") = false);
    c.def(
        "load_from_sqlite_vtx",
        [](py::object self, py::object save) {
            py::object vertexes = self.attr("db_sqlite").attr("load_vtx")(self.attr("name"));
            self.attr("set_vertexes")(py::arg("vertexes") = vertexes, py::arg("save") = save);
            self.attr("set_xyz_range")();
        },
        py::arg("save") = true);
    c.def(
        "load_from_sqlite_props",
        [](py::object self, py::object save) {
            for (auto row : self.attr("db_sqlite").attr("load_props")(self.attr("name"))) {
                auto items = unpack(row, 4);
                self.attr("add_property")(items[0], py::arg("array") = items[1], py::arg("clip") = items[2],
                                          py::arg("gradient") = items[3], py::arg("save") = save);
            }
        },
        py::arg("save") = true);
    c.def("load_from_sqlite_atom", [](py::object self) {
        self.attr("set_atom_style")(self.attr("db_sqlite").attr("load_atom")(self.attr("name")));
    });
    c.def("load_from_sqlite_cprop", [](py::object self) {
        self.attr("set_current_property")(
            py::arg("prop_name") = self.attr("db_sqlite").attr("load_cprop")(self.attr("name")));
    });
    c.def(
        "load_from_sqlite",
        [g](py::object self, py::object save) {
            py::object name = self.attr("name");
            log_info(g, "Start load object: {}", name);
            self.attr("load_from_sqlite_vtx")(py::arg("save") = save);
            self.attr("load_from_sqlite_props")(py::arg("save") = save);
            self.attr("load_from_sqlite_atom")();
            self.attr("load_from_sqlite_cprop")();
            log_info(g, "Complete load object: {}", name);
        },
        py::arg("save") = true);
}

}  // namespace korvo::point
