// Persistence through the point package's store, and the removal and
// renaming of a property together with its rows in the object's store.
#include "bind/property_forwarders.hpp"
#include "bind/store_ops.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

void save_point_records(const SaveTarget& t) {
    if (t.writes_flagged()) check_stored_vertexes(t.self, t.self.attr("vertexes")["xyz"], StoreEnd::save);
    t.put("save_atom", t.self.attr("atom_style"));
    t.put("save_geom", t.self.attr("geometry_type"));
    t.put("save_cprop", t.self.attr("current_property"));
    t.put_vertexes();
    t.put_props();
}

// Zero rows have no range to compute: the one saved with them is put
// back (a store without one leaves the object's range as it was). A set
// saved without vertexes loads none: set_vertexes would take None for
// "build them from the axes".
void load_from_sqlite_vtx(py::object self, py::object save) {
    py::object db = self.attr("db_sqlite");
    py::object name = self.attr("name");
    py::object vertexes = db.attr("load_vtx")(name);
    if (vertexes.is_none()) return;
    check_stored_vertexes(self, vertexes, StoreEnd::load);
    const bool no_rows = has_no_rows(vertexes);
    py::object xyz_range = no_rows ? db.attr("load_vtx_range")(name) : py::none();
    self.attr("set_vertexes")(py::arg("vertexes") = vertexes, py::arg("save") = save);
    if (!no_rows)
        self.attr("set_xyz_range")();
    else if (!xyz_range.is_none())
        self.attr("set_xyz_range")(xyz_range);
}

void load_from_sqlite_atom(py::object self) {
    self.attr("set_atom_style")(self.attr("db_sqlite").attr("load_atom")(self.attr("name")));
}

void load_from_sqlite(const Globals& g, py::object self, py::object save) {
    py::object name = self.attr("name");
    log_info(g, "Start load object: {}", name);
    LoadSnapshot snapshot(self);
    self.attr("load_from_sqlite_vtx")(py::arg("save") = save);
    self.attr("load_from_sqlite_props")(py::arg("save") = save);
    self.attr("load_from_sqlite_atom")();
    self.attr("load_from_sqlite_cprop")();
    snapshot.end();
    snapshot.done();
    log_info(g, "Complete load object: {}", name);
}

void add_persistence(ClassBuilder& c) {
    const Globals g = c.globals();
    // Renaming a property onto its own name loses nothing and passes.
    const PropertyNaming naming{PropertyNaming::Match::equals_operator, true,
                                "Cannot rename property {!r} to {!r}: a property of that name exists"};
    def_remove_property(c, naming);
    def_rename_property(c, naming);
    def_store_bracket(c);
    def_save_to_sqlite(c, &save_point_records);
    c.def("load_from_sqlite_vtx", &load_from_sqlite_vtx, py::arg("save") = true,
          "Set the vertexes stored under the set's name in `db_sqlite`, then their range.\n"
          "\n"
          "save: handed to set_vertexes. A set saved without vertexes loads none; one saved with no rows gets\n"
          "its saved range back. Raises ValueError, changing nothing, when the store holds other than n x 3\n"
          "numbers.");
    def_load_from_sqlite_props(c);
    c.def("load_from_sqlite_atom", &load_from_sqlite_atom,
          "Set the atom style stored under the set's name in `db_sqlite`.");
    def_load_from_sqlite_cprop(c);
    c.def("load_from_sqlite", bind_front(&load_from_sqlite, g), py::arg("save") = true,
          "Load the point set stored under its name from its open store `db_sqlite`.\n"
          "\n"
          "Reads the vertexes, properties, atom style and current property. save: handed to the vertexes and\n"
          "to every property's addition (False when the set comes from the project's own database). A failure\n"
          "leaves the set as it was.");
}

}  // namespace korvo::point
