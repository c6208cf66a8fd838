// Persistence: the store bracket, the plain setters, save and load by
// component through the cube package's DBSQLite.
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/store_ops.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

namespace {

// Stored section numbers a cube can hold: None (the middle sections), or a
// dict whose "iline", "xline" and "depth" entries, where present, are
// finite numbers; other entries may be there too.
void check_stored_section_numbers(py::handle self, py::handle record, StoreEnd end) {
    if (record.is_none()) return;
    if (!PyDict_Check(record.ptr()))
        refuse_stored(self, "section numbers", "secno", formatted("not a dict but {}", stored_value_text(record)), end);
    for (const char* type : {"iline", "xline", "depth"}) {
        PyObject* item = dict_item(record, str_of(type));
        if (!item) continue;
        py::object number = py::reinterpret_borrow<py::object>(item);  // owned before any call into Python
        double d;
        if (!finite_real_in(number, d))
            refuse_stored(self, "section numbers", "secno",
                          formatted("{!r} must be a finite number, not {!r}", type, number), end);
    }
}

// Refuses, before the first store call, records a load could not take back:
// section numbers as the load checks them; a volume index and a corner
// record that a load with a survey cannot rebuild the cube by; properties
// that do not fit the volume index (add_property's rule). A cube without a
// volume index or corner record fails at its store call.
void check_saved_records(const SaveTarget& t) {
    py::handle self = t.self;
    check_stored_section_numbers(self, self.attr("section_number"), StoreEnd::save);
    const py::object vidx = attr_or(self, "dict_vidx", py::handle());
    if (vidx) {
        check_stored_dict(self, "volume index", "vidx", vidx, StoreEnd::save, [&] {
            for (const char* key : placing_counts) sample_count(vidx, key, "volume index");
        });
    }
    if (const py::object vxyz = attr_or(self, "dict_vxyz", py::handle())) {
        check_stored_dict(self, "corner record", "vxyz", vxyz, StoreEnd::save, [&] {
            for (const char* key : placing_depths) finite_number(vxyz, key, "corner record");
            for (const auto& corner : placing_corners) {
                finite_number(vxyz, corner.first, "corner record");
                finite_number(vxyz, corner.second, "corner record");
            }
        });
    }
    if (!vidx || !t.writes_flagged()) return;
    const py::object key = self.attr("prop_array_key");
    check_stored(self, "properties", "props", StoreEnd::save, [&] {
        for (py::handle item : items_of(self.attr("prop"))) {
            py::object name = item[py::int_(0)], record = item[py::int_(1)];
            check_property_array(record[key], vidx, name);
        }
    });
}

}  // namespace

// save_to_sqlite's rows of a cube, in the order the store takes them.
void save_cube_records(const SaveTarget& t) {
    check_saved_records(t);
    t.put("save_geom", t.self.attr("geometry_type"));
    t.put("save_cprop", t.self.attr("current_property"));
    t.put("save_vidx", t.self.attr("dict_vidx"));
    t.put("save_vxyz", t.self.attr("dict_vxyz"));
    t.put("save_secno", t.self.attr("section_number"));
    t.put_props();
}

void set_vidx_dict(py::object self, py::object dict_vidx) { self.attr("dict_vidx") = dict_vidx; }

void set_vxyz_dict(py::object self, py::object dict_vxyz) { self.attr("dict_vxyz") = dict_vxyz; }

void set_survey(py::object self, py::object survey) { self.attr("survey") = survey; }

void load_from_sqlite_vidx(py::object self) {
    self.attr("set_vidx_dict")(self.attr("db_sqlite").attr("load_vidx")(self.attr("name")));
}

void load_from_sqlite_vxyz(py::object self) {
    self.attr("set_vxyz_dict")(self.attr("db_sqlite").attr("load_vxyz")(self.attr("name")));
}

void load_from_sqlite_secno(py::object self) {
    py::object stored = self.attr("db_sqlite").attr("load_secno")(self.attr("name"));
    check_stored_section_numbers(self, stored, StoreEnd::load);
    self.attr("set_section_number")(stored);
}

void load_from_sqlite(const Globals& g, py::object self, py::object save) {
    log_info(g, "Start load {}", self.attr("name"));
    LoadSnapshot snapshot(self, {"vidx", "vxyz"});
    self.attr("load_from_sqlite_vidx")();
    self.attr("load_from_sqlite_vxyz")();
    self.attr("load_from_sqlite_cprop")();
    self.attr("load_from_sqlite_secno")();
    self.attr("load_from_sqlite_props")(py::arg("save") = save);
    snapshot.end();
    py::object survey = self.attr("survey");
    if (!survey.is_none()) {
        self.attr("make_from_vxyz")(self.attr("dict_vxyz"), self.attr("dict_vidx"), survey);
        self.attr("init_xyz_range")();
        self.attr("init_colormap")();
    }
    snapshot.done();
    log_info(g, "Complete load {}", self.attr("name"));
}

void add_persistence(ClassBuilder& c) {
    const Globals g = c.globals();
    def_store_bracket(c);
    def_save_to_sqlite(c, &save_cube_records);
    def_load_from_sqlite_props(c);
    c.def("set_vidx_dict", &set_vidx_dict, py::arg("dict_vidx"),
          "Store the volume-index record `dict_vidx` as given (no copy, no check).");
    c.def("set_vxyz_dict", &set_vxyz_dict, py::arg("dict_vxyz"),
          "Store the corner record `dict_vxyz` as given (no copy, no check).");
    c.def("set_survey", &set_survey, py::arg("survey"), "Store the survey object the cube's line numbers refer to.");
    c.def("load_from_sqlite_vidx", &load_from_sqlite_vidx,
          "Set the volume index stored under the cube's name in `db_sqlite`.");
    c.def("load_from_sqlite_vxyz", &load_from_sqlite_vxyz,
          "Set the corner record stored under the cube's name in `db_sqlite`.");
    def_load_from_sqlite_cprop(c);
    c.def("load_from_sqlite_secno", &load_from_sqlite_secno,
          "Set the section numbers stored under the cube's name in `db_sqlite` (None: the middle sections).\n\n"
          "Raises ValueError, changing nothing, when the store holds neither None nor a dict, or anything but\n"
          "a finite number under \"iline\", \"xline\" or \"depth\"; AttributeError ('dict_vidx') when it holds\n"
          "None, as for a name it does not know, and the cube has no volume index yet.");
    c.def("load_from_sqlite", bind_front(&load_from_sqlite, g), py::arg("save") = true,
          "Load the cube stored under its name from its open store `db_sqlite`.\n"
          "\n"
          "Reads the volume index, corner record, current property, section numbers and properties; on a cube\n"
          "with a survey it then rebuilds the grid on that survey (make_from_vxyz), its range and colour maps.\n"
          "save: handed to every property's addition (False when the cube comes from the project's own\n"
          "database). A failure leaves the cube as it was.");
}

}  // namespace korvo::cube
