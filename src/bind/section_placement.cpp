#include "section_placement.hpp"

#include <cmath>

#include "checks.hpp"
#include "errors.hpp"
#include "pyops.hpp"

namespace korvo::bind {

namespace {

struct Offset {
    double x = 0, y = 0, z = 0;
    py::tuple tuple() const { return py::make_tuple(x, y, z); }
};

double line_steps(double difference, double increment, const char* name) {
    if (increment == 0.0) raise_fmt(PyExc_ZeroDivisionError, "{} is zero: sections cannot be placed", name);
    return difference / increment;
}

// Scene offset for a difference of section numbers of one type: an inline
// section moves along the inline step (PNDX, PNDY) by difference / IL_NCRT
// steps, a crossline section along (TRDX, TRDY) by difference / XL_NCRT, a
// depth section down by the difference (the scene's z is minus the depth).
// Fractional steps are kept; any other type does not move. The increments of
// both line axes are read for every type, as every section visual needs them.
Offset offset_for(py::handle cube, const std::string& type, double difference) {
    py::object vidx = cube.attr("dict_vidx");
    const double il_ncrt = record_number(vidx, "IL_NCRT");
    const double xl_ncrt = record_number(vidx, "XL_NCRT");
    Offset o;
    if (type == "iline") {
        py::object parm = cube.attr("dict_parm");
        const double s = line_steps(difference, il_ncrt, "IL_NCRT");
        o.x = record_number(parm, "PNDX") * s;
        o.y = record_number(parm, "PNDY") * s;
    } else if (type == "xline") {
        py::object parm = cube.attr("dict_parm");
        const double s = line_steps(difference, xl_ncrt, "XL_NCRT");
        o.x = record_number(parm, "TRDX") * s;
        o.y = record_number(parm, "TRDY") * s;
    } else if (type == "depth") {
        o.z = -difference;
    }
    return o;
}

// Offset from the cube's first section of its type to the grid line that
// section number `n` shows.
Offset section_offset(const Globals& g, py::handle cube, const std::string& type, py::handle n) {
    const SectionAxis* axis = section_axis(type);
    if (!axis) return offset_for(cube, type, 0.0);
    const std::string first = std::string(axis->prefix) + "FRST";
    py::object vidx = cube.attr("dict_vidx");
    const double line = to_double(grid_line(g, vidx, py::str(type), n));
    return offset_for(cube, type, line - record_number(vidx, first.c_str()));
}

}  // namespace

GridSteps grid_steps(py::handle parm, py::handle vidx) {
    GridSteps s{};
    const double il_length = std::hypot(record_number(parm, "PNDX"), record_number(parm, "PNDY"));
    const double xl_length = std::hypot(record_number(parm, "TRDX"), record_number(parm, "TRDY"));
    // The chains turn onto the survey's axes, along which numbers grow; a
    // cube numbered the other way steps back along them.
    s.il = std::copysign(il_length, record_number(vidx, "IL_NCRT"));
    s.xl = std::copysign(xl_length, record_number(vidx, "XL_NCRT"));
    s.dp = record_number(vidx, "DP_NCRT");
    return s;
}

CubeCounts cube_counts(py::handle vidx) {
    return {int64_of(to_int(vidx["IL_AMNT"])), int64_of(to_int(vidx["XL_AMNT"])), int64_of(to_int(vidx["DP_AMNT"]))};
}

CubeAxes cube_axes(py::handle cube) {
    py::object vidx = cube.attr("dict_vidx");
    CubeAxes a{};
    static_cast<CubeCounts&>(a) = cube_counts(vidx);
    const GridSteps step = grid_steps(cube.attr("dict_parm"), vidx);
    a.inline_span = step.il * static_cast<double>(a.inlines - 1);
    a.crossline_span = step.xl * static_cast<double>(a.crosslines - 1);
    a.depth_span = step.dp * static_cast<double>(a.samples - 1);
    return a;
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

void orient_section(const Globals& g, py::handle tr, py::handle cube, py::handle survey, const std::string& type) {
    // The section's local +y (crossline index) turns from 90 degrees to the inline azimuth.
    const double azimuth = to_double(survey.attr("azimuth")["iline"]);
    tr.attr("rotate")(azimuth - 90.0, vec3(0, 0, 1));
    py::object vxyz = cube.attr("dict_vxyz");
    tr.attr("translate")(
        vec3(record_number(vxyz, "AXIS_ORX"), record_number(vxyz, "AXIS_ORY"), -record_number(vxyz, "AXIS_ORZ")));
    // A section's place belongs to the cube's whole line grid: both first
    // lines must be there, whichever axis the section crosses.
    py::object vidx = cube.attr("dict_vidx");
    require_keys(vidx, {"IL_FRST", "XL_FRST"});
    py::object n = cube.attr("section_number")[py::str(type)];
    tr.attr("translate")(section_offset(g, cube, type, n).tuple());
}

CurrentSection current_section(py::handle cube, py::handle section_type) {
    py::object n = cube.attr("section_number")[section_type];
    py::object prop_name = cube.attr("current_property");
    py::object data = cube.attr("get_section")(prop_name, section_type, n);
    return {data, cube.attr("prop")[prop_name]};
}

namespace {

void move_section(const Globals& g, py::object self, py::object from_number, py::object to_number) {
    section_number_value(from_number, "from_number");
    check_section_number(g, self.attr("host_dob"), self.attr("section_type"), to_number, "to_number");
    const Offset o = offset_for(self.attr("host_dob"), section_type_name(self.attr("section_type")),
                                to_double(to_number) - to_double(from_number));
    self.attr("transform").attr("translate")(o.tuple());
}

}  // namespace

void def_move_section(ClassBuilder& c) {
    c.def("move_section", bind_front(&move_section, c.globals()),
          "Moves the visual from section number `from_number` to `to_number` of its own section type.\n\n"
          "The numbers are inline or crossline numbers or depths; one translation by the offset between\n"
          "them is appended to the transform. Raises TypeError or ValueError for a number that is not a\n"
          "finite real and ValueError for a `to_number` the cube's axis does not take (outside its range,\n"
          "or any number on an axis of several samples and a zero increment); nothing moves then.",
          py::arg("from_number"), py::arg("to_number"));
}

}  // namespace korvo::bind
