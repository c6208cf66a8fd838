// Survey persistence: its type and geometry record; everything else is
// derived again on load.
#include "bind/store_ops.hpp"
#include "survey.hpp"

namespace korvo::survey {

namespace py = pybind11;
using namespace korvo::bind;

void save_to_sqlite(const Globals& g, py::object self) {
    py::object name = self.attr("name");
    log_info(g, "Saving object: {}", name);
    py::object db = self.attr("db_sqlite");
    // Only the type and the geometry record are written. Step, azimuth, thumb and binning are not
    // stored, because load_from_sqlite derives them again through initialize.
    const SaveTarget t{self, db, name, py::none(), py::none()};  // no flagged component
    as_one_save(db, name, [&] {
        t.put("save_geom", self.attr("geometry_type"));
        t.put("save_sgmt", self.attr("geometry"));
    });
}

void load_from_sqlite(const Globals& g, py::object self, py::object /*save*/) {
    py::object name = self.attr("name");
    log_info(g, "Start load {}", name);
    // The snapshot brackets the load. end() is called right after the store read, and done() only
    // once set_geometry and initialize have both returned, so a raise in between never reaches
    // done().
    LoadSnapshot snapshot(self, {"sgmt"});
    py::object dict_sgmt = self.attr("db_sqlite").attr("load_sgmt")(name);
    snapshot.end();
    // The order matters: initialize reads the geometry that set_geometry has just stored.
    self.attr("set_geometry")(dict_sgmt);
    self.attr("initialize")();
    snapshot.done();
    log_info(g, "Complete load {}", name);
}

void add_persistence(ClassBuilder& c) {
    const Globals g = c.globals();
    def_open_sqlite(c);
    def_create_sqlite_tables(c);
    def_remove_sqlite_tables(c);
    c.def("save_to_sqlite", bind_front(&save_to_sqlite, g),
          "Writes the survey's type and geometry record to its open store db_sqlite; takes no arguments.");
    c.def("load_from_sqlite", bind_front(&load_from_sqlite, g), py::arg("save") = true,
          "Reads the geometry record from the open store and derives the survey again (initialize).\n\n"
          "`save` is accepted and not used. Raises KeyError when the store holds no survey of this name or\n"
          "no geometry record for it; a failed load leaves the survey as it was.");
    def_set_database(c);
    def_commit_sqlite(c);
    def_close_sqlite(c);
}

}  // namespace korvo::survey
