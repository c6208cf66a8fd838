// Construction, recolouring and moves of the section image: the image's cell
// (row r, column c) is centred on its trace and depth in the scene.
#include <cmath>
#include <string>

#include "bind/pyops.hpp"
#include "bind/section_offsets.hpp"
#include "slabpicture.hpp"

namespace korvo::slabpicture {

namespace py = pybind11;
using namespace korvo::bind;

namespace {

std::string type_name(py::handle section_type) {
    return py::isinstance<py::str>(section_type) ? section_type.cast<std::string>() : std::string();
}

py::tuple xyz(double x, double y, double z) { return py::make_tuple(x, y, z); }

// The placement chain, composed in call order (a point passes the first call
// first). Every record is read before the visual is touched.
py::object placement(const Globals& g, py::handle cube, const std::string& type) {
    py::object tr = g["MatrixTransform"]();
    tr.attr("translate")(xyz(-0.5, -0.5, 0));  // cell centres on whole numbers
    if (type == "iline") {
        tr.attr("rotate")(90, xyz(1, 0, 0));
        tr.attr("rotate")(90, xyz(0, 0, 1));
    } else if (type == "xline") {
        tr.attr("rotate")(90, xyz(1, 0, 0));
    }
    py::object survey = cube.attr("survey");
    if (compare(survey.attr("thumb"), py::str("up"), Py_EQ)) {
        if (type == "depth") tr.attr("rotate")(180, xyz(0, 1, 0));
        if (type == "xline") tr.attr("rotate")(180, xyz(0, 0, 1));
    }
    tr.attr("scale")(xyz(1, 1, -1));

    py::object parm = cube.attr("dict_parm"), vidx = cube.attr("dict_vidx");
    const double len_step_il = std::hypot(record_number(parm, "PNDX"), record_number(parm, "PNDY"));
    const double len_step_xl = std::hypot(record_number(parm, "TRDX"), record_number(parm, "TRDY"));
    const double len_step_dp = record_number(vidx, "DP_NCRT");
    if (type == "depth") tr.attr("scale")(xyz(len_step_il, len_step_xl, 1));
    if (type == "iline") tr.attr("scale")(xyz(1, len_step_xl, len_step_dp));
    if (type == "xline") tr.attr("scale")(xyz(len_step_il, 1, len_step_dp));

    // The image's local +y (crossline index) turns from 90 degrees to the inline azimuth.
    const double azimuth = py::float_(survey.attr("azimuth")["iline"]).cast<double>();
    tr.attr("rotate")(azimuth - 90.0, xyz(0, 0, 1));

    py::object vxyz = cube.attr("dict_vxyz");
    tr.attr("translate")(
        xyz(record_number(vxyz, "AXIS_ORX"), record_number(vxyz, "AXIS_ORY"), -record_number(vxyz, "AXIS_ORZ")));

    py::object n = cube.attr("section_number")[py::str(type)];
    tr.attr("translate")(section_offset(cube, type, n).tuple());
    return tr;
}

}  // namespace

void add_placement(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def(
        "__init__",
        [g](py::object self, py::object cube, py::object section_type) {
            const std::string type = type_name(section_type);
            if (type != "iline" && type != "xline" && type != "depth") log_error(g, "Unknown section type");
            auto parts = py::tuple(self.attr("prepare_data")(cube, section_type));
            g["Image"].attr("__init__")(self, py::arg("data") = parts[0], py::arg("cmap") = parts[1],
                                        py::arg("clim") = parts[2]);
            self.attr("transform") = placement(g, cube, type);
            self.attr("interactive") = true;
            self.attr("unfreeze")();
            self.attr("queryable_in_3d") = true;
            self.attr("host_dob") = cube;
            self.attr("section_type") = section_type;
            self.attr("freeze")();
        },
        py::arg("cube"), py::arg("section_type"));

    c.def("update_texture", [](py::object self) {
        auto parts = py::tuple(self.attr("prepare_data")(self.attr("host_dob"), self.attr("section_type")));
        self.attr("set_data")(parts[0]);
        self.attr("cmap") = parts[1];
        self.attr("clim") = parts[2];
    });

    c.def_static(
        "prepare_data",
        [](py::object cube, py::object section_type) {
            py::object n = cube.attr("section_number")[section_type];
            py::object prop_name = cube.attr("current_property");
            py::object data = cube.attr("get_section")(prop_name, section_type, n);
            py::object record = cube.attr("prop")[prop_name];
            return py::make_tuple(data, record["colormap_vs"], record["colorClip"]);
        },
        py::arg("cube"), py::arg("section_type"));

    c.def(
        "move_section",
        [](py::object self, py::object from_number, py::object to_number) {
            const Offset o =
                section_move(self.attr("host_dob"), type_name(self.attr("section_type")), from_number, to_number);
            self.attr("transform").attr("translate")(o.tuple());
        },
        py::arg("from_number"), py::arg("to_number"));
}

}  // namespace korvo::slabpicture
