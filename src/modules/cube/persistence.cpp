// Persistence: the store bracket, the plain setters, save and load by
// component through the cube package's DBSQLite.
#include "bind/pyops.hpp"
#include "bind/store_ops.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

void add_persistence(ClassBuilder& c) {
    const Globals g = c.globals();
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
            if (db_sqlite.is_none()) db_sqlite = self.attr("db_sqlite");
            db_sqlite.attr("save_geom")(name, self.attr("geometry_type"));
            db_sqlite.attr("save_cprop")(name, self.attr("current_property"));
            db_sqlite.attr("save_vidx")(name, self.attr("dict_vidx"));
            db_sqlite.attr("save_vxyz")(name, self.attr("dict_vxyz"));
            db_sqlite.attr("save_secno")(name, self.attr("section_number"));
            db_sqlite.attr("save_props")(name, self.attr("prop"), self.attr("prop_array_key"),
                                         py::arg("to_project") = to_project, py::arg("to_object") = to_object);
            log_info(g, "Done save object: {}", name);
        },
        py::arg("db_sqlite") = py::none(), py::arg("to_project") = true, py::arg("to_object") = false);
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
    c.def(
        "set_vidx_dict", [](py::object self, py::object dict_vidx) { self.attr("dict_vidx") = dict_vidx; },
        py::arg("dict_vidx"));
    c.def(
        "set_vxyz_dict", [](py::object self, py::object dict_vxyz) { self.attr("dict_vxyz") = dict_vxyz; },
        py::arg("dict_vxyz"));
    c.def("set_survey", [](py::object self, py::object survey) { self.attr("survey") = survey; }, py::arg("survey"));
    c.def("load_from_sqlite_vidx", [](py::object self) {
        self.attr("set_vidx_dict")(self.attr("db_sqlite").attr("load_vidx")(self.attr("name")));
    });
    c.def("load_from_sqlite_vxyz", [](py::object self) {
        self.attr("set_vxyz_dict")(self.attr("db_sqlite").attr("load_vxyz")(self.attr("name")));
    });
    c.def("load_from_sqlite_cprop", [](py::object self) {
        py::object prop_name = self.attr("db_sqlite").attr("load_cprop")(self.attr("name"));
        self.attr("set_current_property")(py::arg("prop_name") = prop_name);
    });
    c.def("load_from_sqlite_secno", [](py::object self) {
        self.attr("set_section_number")(self.attr("db_sqlite").attr("load_secno")(self.attr("name")));
    });
    c.def(
        "load_from_sqlite",
        [g](py::object self, py::object save) {
            log_info(g, "Start load {}", self.attr("name"));
            self.attr("load_from_sqlite_vidx")();
            self.attr("load_from_sqlite_vxyz")();
            self.attr("load_from_sqlite_cprop")();
            self.attr("load_from_sqlite_secno")();
            self.attr("load_from_sqlite_props")(py::arg("save") = save);
            py::object survey = self.attr("survey");
            if (!survey.is_none()) {
                self.attr("make_from_vxyz")(self.attr("dict_vxyz"), self.attr("dict_vidx"), survey);
                self.attr("init_xyz_range")();
                self.attr("init_colormap")();
            }
            log_info(g, "Complete load {}", self.attr("name"));
        },
        py::arg("save") = true);
}

}  // namespace korvo::cube
