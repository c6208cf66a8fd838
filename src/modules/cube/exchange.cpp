// Hand-over to the exchange-format writers of the cube package.
#include "bind/errors.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

void write_segy(const Globals& g, py::object self, py::object fn, py::object prop_name, py::object stfhfn) {
    g["write_segy"](self, fn, py::arg("prop_name") = prop_name, py::arg("stfhfn") = stfhfn);
}

void write_javaseis(const Globals& g, py::object self, py::object fn, py::object prop_name, py::object secondaries) {
    g["write_javaseis"](self, fn, py::arg("prop_name") = prop_name, py::arg("secondaries") = secondaries);
}

void add_dataset_writers(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("write_segy", bind_front(&write_segy, g), py::arg("fn"), py::arg("prop_name") = py::none(),
          py::arg("stfhfn") = py::none(), py::doc("Write to Segy file."));
    c.def("write_javaseis", bind_front(&write_javaseis, g), py::arg("fn"), py::arg("prop_name") = py::none(),
          py::arg("secondaries") = py::none(), py::doc("Write to JavaSeis dataset."));
}

void write_sgmt(const Globals& g, py::object self, py::object fn) {
    // A geometry record the host gave the cube wins; otherwise the
    // survey's own, which every placed cube has.
    py::object dict_sgmt = attr_or(self, "dict_sgmt", py::handle());
    if (!dict_sgmt) {
        py::object survey = self.attr("survey");
        if (!survey.is_none()) dict_sgmt = attr_or(survey, "geometry", py::handle());
        if (!dict_sgmt) {
            raise(PyExc_AttributeError, "The cube has no survey geometry record to write: give it a survey first.");
        }
    }
    g["write_sgmt"](fn, dict_sgmt);
}

void write_vidx(const Globals& g, py::object self, py::object fn) { g["write_vidx"](fn, self.attr("dict_vidx")); }

void write_ost_parms(const Globals& g, py::object self, py::object fn, py::object prop_name) {
    py::object fpre = g["osp"].attr("splitext")(g["path_name"](fn))[py::int_(0)];
    if (prop_name.is_none()) prop_name = self.attr("current_property");
    // One version of the cube, taken before anything is written (so a
    // bad name leaves no file behind) and written from alone: the
    // parameter record copied, the array held and checked against its counts.
    py::object version =
        g["cube_version"](self, py::make_tuple(prop_name), py::arg("records") = py::make_tuple("dict_parm"),
                          py::arg("counts") = g["PARM_COUNTS"]);
    py::object dict_parm = version.attr("records")["dict_parm"];
    py::object array3d = version.attr("arrays")[prop_name];
    // The two files are one export, written in one step: a reader meets
    // the old pair or the new one, and a failure leaves both as they were.
    g["write_ostrel"](fpre + py::str(".seis"), array3d, dict_parm, py::arg("prop_name") = prop_name);
}

void write_voxet(const Globals& g, py::object self, py::object fn, py::object prop_names) {
    g["write_voxet_files"](self, fn, py::arg("prop_names") = prop_names);
}

void add_file_writers(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("write_sgmt", bind_front(&write_sgmt, g), py::arg("fn"), py::doc("Write sgmt file."));
    c.def("write_vidx", bind_front(&write_vidx, g), py::arg("fn"), py::doc("Write vidx file."));
    c.def("write_ost_parms", bind_front(&write_ost_parms, g), py::arg("fn"), py::arg("prop_name") = py::none(),
          "Write one property as the Ostrel pair: `fn` without its extension plus \".parms\" and \".seis\".\n"
          "\n"
          "prop_name: the property to write; None takes the current one. Raises KeyError for an unknown\n"
          "property before any file is written; the two files are replaced together, or neither is when\n"
          "anything fails.");
    c.def("write_voxet", bind_front(&write_voxet, g), py::arg("fn"), py::arg("prop_names") = py::none(),
          py::doc("Write voxet file."));
}

}  // namespace korvo::cube
