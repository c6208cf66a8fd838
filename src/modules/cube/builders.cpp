// Placing the cube: from a volume index, or from a corner record whose
// corners are turned into line numbers on the survey.
#include <string>

#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/restore.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

namespace {

// Increment of one axis from the new record's own entries; a single sample
// keeps the given record's increment (or 1.0) instead of dividing by zero.
py::object axis_increment(py::handle given, py::dict& made, const char* prefix) {
    const std::string p(prefix);
    py::object count = made[py::str(p + "AMNT")];
    const py::int_ one(1);
    // A single sample has no span to divide. A finite, non-zero NCRT from the given record is
    // kept, and anything else falls back to 1.0.
    if (compare(count, one, Py_EQ)) {
        py::object kept = given.attr("get")(p + "NCRT");
        double d;
        try {
            if (finite_real_in(kept, d) && d != 0.0) return py::float_(d);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_OverflowError)) throw;  // beyond a double: no usable increment
        }
        return py::float_(1.0);
    }
    // Example: FRST 100, LAST 200 and AMNT 51 give (200 - 100) / (51 - 1) = 2.0. The arithmetic is
    // Python's, on the objects stored in the record.
    return (made[py::str(p + "LAST")] - made[py::str(p + "FRST")]) / (count - one);
}

// The builder's add_property of the property the new format-parameter record
// names: the array is checked against the index being built, so while it is
// added the cube shows that index (add_property checks against the cube's);
// a failure puts the earlier index back.
void add_built_property(py::object self, py::object dict_parm, py::object array3d, py::object dict_vidx) {
    py::object prop_name = dict_parm["DATA_VEL_TYPE"];
    // The array is checked against the new index before the cube is touched, so a mismatch raises
    // with nothing changed.
    check_property_array(array3d, dict_vidx, prop_name, "array3d");
    // A cube with no index yet has none to put back, so the property is added directly.
    if (!has_attr(self, "dict_vidx")) {
        self.attr("add_property")(prop_name, py::arg("array") = array3d);
        return;
    }
    // with_attr shows the new index as dict_vidx only for this call and then restores the earlier
    // one. The caller assigns the new index afterwards.
    with_attr(self, "dict_vidx", dict_vidx, [&] { self.attr("add_property")(prop_name, py::arg("array") = array3d); });
}

}  // namespace

// Every check and derivation runs before the first attribute is assigned, so any failure leaves
// the cube's records unchanged.
void make_from_vidx(const Globals& g, py::object self, py::object dict_vidx, py::object survey, py::object array3d,
                    py::kwargs kwargs) {
    require_record(dict_vidx, "dict_vidx", "a volume index");
    const std::string vidx_name = argument_record("volume index", "dict_vidx");
    // For each axis, FRST, LAST and NCRT must be finite numbers and AMNT must be a whole count.
    for (const char* axis : {"IL_", "XL_", "DP_"}) {
        const std::string p(axis);
        for (const char* part : {"FRST", "LAST", "NCRT"}) {
            finite_number(dict_vidx, (p + part).c_str(), vidx_name.c_str());
        }
        sample_count(dict_vidx, (p + "AMNT").c_str(), vidx_name.c_str());
        // With no step every line would stand at one map position.
        if (to_double(dict_vidx[py::str(p + "NCRT")]) == 0.0) {
            raise_fmt(PyExc_ValueError, "{}NCRT of the {} must not be 0", p, vidx_name);
        }
    }
    // Extra keywords pass straight to get_parm_from_vidx.
    py::object dict_parm = g["get_parm_from_vidx"](dict_vidx, survey, **kwargs);
    py::object dict_vxyz = g["get_vxyz_from_parm"](dict_parm);
    if (!array3d.is_none()) add_built_property(self, dict_parm, array3d, dict_vidx);
    self.attr("dict_parm") = dict_parm;
    self.attr("dict_vidx") = dict_vidx;
    self.attr("dict_vxyz") = dict_vxyz;
    self.attr("survey") = survey;
    // Trace lists are dropped only after the new records are in place.
    drop_trace_lists(self);
}

// Builds a new index from the given index's counts and from the corner record's depths and corner
// map positions. xy2ln turns those positions into line numbers, and the increments are then
// derived from the resulting ends.
void make_from_vxyz(const Globals& g, py::object self, py::object dict_vxyz, py::object dict_vidx, py::object survey,
                    py::object array3d, py::kwargs kwargs) {
    require_record(dict_vxyz, "dict_vxyz", "a corner record");
    require_record(dict_vidx, "dict_vidx", "a volume index");
    const std::string vidx_name = argument_record("volume index", "dict_vidx");
    const std::string vxyz_name = argument_record("corner record", "dict_vxyz");
    py::dict made;
    // Only the counts are copied from dict_vidx. Its NCRT entries serve only as the fallback for a
    // single sample.
    for (const char* key : placing_counts) {
        sample_count(dict_vidx, key, vidx_name.c_str());
        made[key] = dict_vidx[key];
    }
    made["DP_FRST"] = finite_number(dict_vxyz, placing_depths[0], vxyz_name.c_str());
    made["DP_LAST"] = finite_number(dict_vxyz, placing_depths[1], vxyz_name.c_str());
    py::list points;
    for (const auto& corner : placing_corners) {
        // Each corner is an (x, y) pair read from two keys of the corner record.
        points.append(py::make_tuple(finite_number(dict_vxyz, corner.first, vxyz_name.c_str()),
                                     finite_number(dict_vxyz, corner.second, vxyz_name.c_str())));
    }
    py::object points_xy = g["np"].attr("array")(points);
    // xy2ln returns one (inline, crossline) pair per corner, and unpack requires exactly two
    // values in each.
    py::object points_ln = g["xy2ln"](points_xy, py::arg("survey") = survey);
    auto origin = unpack(points_ln[py::int_(0)], 2);
    made["IL_FRST"] = origin[0];
    made["XL_FRST"] = origin[1];
    auto xl_end = unpack(points_ln[py::int_(1)], 2);
    made["IL_FRST"] = xl_end[0];
    made["XL_LAST"] = xl_end[1];
    auto il_end = unpack(points_ln[py::int_(2)], 2);
    made["IL_LAST"] = il_end[0];
    made["XL_FRST"] = il_end[1];
    // Increments are computed after every FRST and LAST is set, from the new record's own ends.
    made["DP_NCRT"] = axis_increment(dict_vidx, made, "DP_");
    made["XL_NCRT"] = axis_increment(dict_vidx, made, "XL_");
    made["IL_NCRT"] = axis_increment(dict_vidx, made, "IL_");
    // The format-parameter record is derived from the new index, not from dict_vidx.
    py::object dict_parm = g["get_parm_from_vidx"](made, survey, **kwargs);
    if (!array3d.is_none()) add_built_property(self, dict_parm, array3d, made);
    self.attr("dict_parm") = dict_parm;
    // The stored index is the newly built one, and the given dict_vidx is not kept.
    self.attr("dict_vidx") = made;
    self.attr("dict_vxyz") = dict_vxyz;
    self.attr("survey") = survey;
    drop_trace_lists(self);
}

void add_builders(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("make_from_vidx", bind_front(&make_from_vidx, g), py::arg("dict_vidx"), py::arg("survey"),
          py::arg("array3d") = py::none(),
          "Place the cube on a survey by a volume index; derive its corner and format-parameter records.\n"
          "\n"
          "dict_vidx: the volume index, FRST, LAST, NCRT and AMNT of each axis (``IL_``, ``XL_``, ``DP_``), kept as given.\n"
          "survey: the survey object the line numbers refer to.\n"
          "array3d: optional samples, a numeric array of shape (IL_AMNT, XL_AMNT, DP_AMNT) (axes inline,\n"
          "crossline, depth), added as the property named by the record's DATA_VEL_TYPE.\n"
          "Further keywords go to get_parm_from_vidx (dataPrecision, dataVelType, depthOutput, traceUnit,\n"
          "panelUnit, sampleUnit, dataUnit). Kept trace lists are dropped.\n"
          "Raises KeyError, TypeError or ValueError for an index without finite numbers, whole counts and\n"
          "non-zero steps, or an array that does not fit it; the cube is then unchanged.");

    // Takes the same optional array3d and keywords as make_from_vidx, but the corner record comes
    // first.
    c.def("make_from_vxyz", bind_front(&make_from_vxyz, g), py::arg("dict_vxyz"), py::arg("dict_vidx"),
          py::arg("survey"), py::arg("array3d") = py::none(), py::doc("Make cube from vxyz."));
}

}  // namespace korvo::cube
