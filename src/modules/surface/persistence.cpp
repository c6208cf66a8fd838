// Saving, loading and copying a gridded surface. The grid comes back from
// the store and into a copy exactly as it was held (flipped or shifted
// grids included); only grids handed in from outside go through the sign
// rule of set_gridz.
#include <pybind11/numpy.h>

#include "bind/change_stamps.hpp"
#include "bind/checks.hpp"
#include "bind/copy_ops.hpp"
#include "bind/errors.hpp"
#include "bind/store_ops.hpp"
#include "surface.hpp"

namespace korvo::surface {

using namespace korvo::bind;

namespace {

// A depth grid as a load takes it back: None or a 2-D array.
void check_stored_grid(py::handle self, py::handle grid, StoreEnd end) {
    if (!grid.is_none() && !(py::isinstance<py::array>(grid) && py::reinterpret_borrow<py::array>(grid).ndim() == 2)) {
        refuse_stored(self, "depth grid", "gridz",
                      formatted("\"array\" must be None or a 2-D array, not {}", stored_value_text(grid)), end);
    }
}

// An index record a load with a survey can lay the surface by: a dict of
// the first and last line numbers that init_corners reads, finite numbers.
void check_saved_index(py::handle self, py::handle dict_sidx) {
    check_stored_dict(self, "surface index", "sidx", dict_sidx, StoreEnd::save, [&] {
        for (const char* key : {"IL_FRST", "XL_FRST", "IL_LAST", "XL_LAST"})
            finite_number(dict_sidx, key, "surface index");
    });
}

// A surface without an index record fails at save_sidx.
void save_steps(const SaveTarget& t) {
    if (t.writes_flagged()) check_stored_grid(t.self, t.self.attr("gridz")["array"], StoreEnd::save);
    if (const py::object sidx = attr_or(t.self, "dict_sidx_ln", py::handle())) check_saved_index(t.self, sidx);
    t.put("save_geom", t.self.attr("geometry_type"));
    t.put("save_cprop", t.self.attr("current_property"));
    t.put_props();
    t.put("save_ssty", t.self.attr("surf_style"));
    t.put_flagged("save_gridz", t.self.attr("gridz"));
    t.put("save_sidx", t.self.attr("dict_sidx_ln"));
}

}  // namespace

void load_from_sqlite_sidx(py::object self) {
    py::object stored = self.attr("db_sqlite").attr("load_sidx")(self.attr("name"));
    self.attr("set_dict_sidx")(stored);
}

void load_from_sqlite_gridz(const Globals& g, py::object self, py::object save) {
    py::object stored = self.attr("db_sqlite").attr("load_gridz")(self.attr("name"));
    check_stored_grid(self, stored, StoreEnd::load);
    set_stamped(g, self.attr("gridz"), "array", stored, save);
}

void load_from_sqlite(const Globals& g, py::object self, py::object save) {
    py::object name = self.attr("name");
    log_info(g, "Start load {}", name);
    LoadSnapshot snapshot(self, {"sidx"});
    self.attr("load_from_sqlite_props")(py::arg("save") = save);
    self.attr("load_from_sqlite_cprop")();
    self.attr("load_from_sqlite_ssty")();
    self.attr("load_from_sqlite_sidx")();
    self.attr("load_from_sqlite_gridz")(py::arg("save") = save);
    snapshot.end();
    if (!self.attr("survey").is_none()) {
        self.attr("init_corners")();
        self.attr("set_xyz_range")();
    }
    snapshot.done();
    log_info(g, "Complete load {}", name);
}

py::object copy_object(const Globals& g, py::object self, py::object new_name) {
    py::object copy = g["Gsurface"](new_name);
    copy.attr("set_atom_style")(self.attr("atom_style"));
    copy.attr("set_surf_style")(self.attr("surf_style"));

    copy_properties(g, self, copy);

    py::object survey = self.attr("survey");
    copy.attr("set_survey")(survey);
    // A surface not yet laid on the survey copies as such.
    const py::object sidx = attr_or(self, "dict_sidx_ln", py::handle());
    if (sidx) copy.attr("set_dict_sidx")(g["dict"](sidx));
    if (sidx && !survey.is_none()) copy.attr("init_corners")();

    py::object grid = self.attr("gridz")["array"];
    set_stamped(g, copy.attr("gridz"), "array", copy_unless_none(g, grid), py::bool_(true));

    set_copy_unless_none(g, copy, "set_xyz_range", self.attr("xyz_range"));
    return copy;
}

void add_persistence(ClassBuilder& c) {
    const Globals g = c.globals();
    def_open_sqlite(c, "Before any set_database() the store is made with file=None, the base class's own.");
    def_save_to_sqlite(c, save_steps);
    c.def("load_from_sqlite_sidx", &load_from_sqlite_sidx,
          "Reads the surface index record from the open store and keeps it as dict_sidx_ln.");
    c.def("load_from_sqlite_gridz", bind_front(&load_from_sqlite_gridz, g), py::arg("save") = true,
          "Reads the Z grid from the open store and keeps it as it was saved (no sign rule).\n\n"
          "`save` true marks it as still to be saved with this project, false as saved. Raises ValueError,\n"
          "changing nothing, when the store holds neither None nor a 2-D array.");
    c.def("load_from_sqlite", bind_front(&load_from_sqlite, g), py::arg("save") = true,
          "Reads the surface from the open store: properties, current property, style, index record and\n"
          "grid, then corners and range when a survey is set.\n\n"
          "`save` true (an object from another project's database) marks what is read as still to be saved\n"
          "with this project. Raises KeyError when the store holds no surface of this name or no index\n"
          "record for it; a failed load leaves the surface as it was.");
}

void add_copy(ClassBuilder& c) {
    c.def("copy_object", bind_front(&copy_object, c.globals()), py::arg("new_name"),
          "Returns a new Gsurface named `new_name` with this surface's styles, properties, survey, index\n"
          "record, grid and range, the arrays copied; the copy's grid is marked as still to be saved.");
}

}  // namespace korvo::surface
