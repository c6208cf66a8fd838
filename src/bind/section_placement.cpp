#include "section_placement.hpp"

#include <cmath>

#include "pyops.hpp"
#include "section_offsets.hpp"

namespace korvo::bind {

std::string section_type_name(py::handle section_type) {
    return py::isinstance<py::str>(section_type) ? section_type.cast<std::string>() : std::string();
}

GridSteps grid_steps(py::handle parm, py::handle vidx) {
    GridSteps s{};
    s.il = std::hypot(record_number(parm, "PNDX"), record_number(parm, "PNDY"));
    s.xl = std::hypot(record_number(parm, "TRDX"), record_number(parm, "TRDY"));
    s.dp = record_number(vidx, "DP_NCRT");
    return s;
}

void mirror_section(py::handle tr, py::handle survey, const std::string& type) {
    if (compare(survey.attr("thumb"), py::str("up"), Py_EQ)) {
        if (type == "depth") tr.attr("rotate")(180, vec3(0, 1, 0));
        if (type == "xline") tr.attr("rotate")(180, vec3(0, 0, 1));
    }
    tr.attr("scale")(vec3(1, 1, -1));
}

void scale_section(py::handle tr, const std::string& type, double il, double xl, double dp) {
    if (type == "depth") tr.attr("scale")(vec3(il, xl, 1));
    if (type == "iline") tr.attr("scale")(vec3(1, xl, dp));
    if (type == "xline") tr.attr("scale")(vec3(il, 1, dp));
}

void orient_section(py::handle tr, py::handle cube, py::handle survey, const std::string& type) {
    // The section's local +y (crossline index) turns from 90 degrees to the inline azimuth.
    const double azimuth = py::float_(survey.attr("azimuth")["iline"]).cast<double>();
    tr.attr("rotate")(azimuth - 90.0, vec3(0, 0, 1));
    py::object vxyz = cube.attr("dict_vxyz");
    tr.attr("translate")(
        vec3(record_number(vxyz, "AXIS_ORX"), record_number(vxyz, "AXIS_ORY"), -record_number(vxyz, "AXIS_ORZ")));
    // A section's place belongs to the cube's whole line grid: both first
    // lines must be there, whichever axis the section crosses.
    py::object vidx = cube.attr("dict_vidx");
    for (const char* key : {"IL_FRST", "XL_FRST"}) static_cast<void>(py::object(vidx[py::str(key)]));
    py::object n = cube.attr("section_number")[py::str(type)];
    tr.attr("translate")(section_offset(cube, type, n).tuple());
}

CurrentSection current_section(py::handle cube, py::handle section_type) {
    py::object n = cube.attr("section_number")[section_type];
    py::object prop_name = cube.attr("current_property");
    py::object data = cube.attr("get_section")(prop_name, section_type, n);
    return {data, cube.attr("prop")[prop_name]};
}

void def_move_section(ClassBuilder& c) {
    c.def(
        "move_section",
        [](py::object self, py::object from_number, py::object to_number) {
            const Offset o = section_move(self.attr("host_dob"), section_type_name(self.attr("section_type")),
                                          from_number, to_number);
            self.attr("transform").attr("translate")(o.tuple());
        },
        py::arg("from_number"), py::arg("to_number"));
}

}  // namespace korvo::bind
