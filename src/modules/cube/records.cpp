// The cube's records and what derives from them: cell count, origin, cage
// corners, range, section numbers, and building from a volume index or from
// a corner record.
#include <cmath>
#include <string>
#include <utility>

#include <pybind11/numpy.h>

#include "bind/arrays.hpp"
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/restore.hpp"
#include "bind/section_numbers.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

// Same rule as the shared check, with its own messages. Example: IL_AMNT 3, XL_AMNT 4, DP_AMNT 5
// needs shape (3, 4, 5); a (3, 5, 4) array raises ValueError, since the axes must come in inline,
// crossline, depth order.
void check_property_array(const Globals& g, py::handle array, py::handle dict_vidx, py::handle prop_name) {
    // numpy kind codes b, i, u and f let booleans, signed and unsigned integers and floats
    // through; any other dtype is refused here, before any count is read.
    const py::array a =
        numeric_array(array, {"biuf"}, {"Property {2!r} must hold numbers, not values of dtype {1.dtype}"}, prop_name);
    const long long il = sample_count(dict_vidx, "IL_AMNT", "volume index");
    const long long xl = sample_count(dict_vidx, "XL_AMNT", "volume index");
    const long long dp = sample_count(dict_vidx, "DP_AMNT", "volume index");
    py::tuple expected = py::make_tuple(il, xl, dp);
    // The shape is compared with Python ==, so an array with three axes of the same lengths in
    // another order still fails.
    if (!py::object(a.attr("shape")).equal(expected)) {
        raise_fmt(PyExc_ValueError, "Property {!r} has shape {}; the cube's volume index needs (IL_AMNT, XL_AMNT, "
                  "DP_AMNT) = {}", prop_name, a.attr("shape"), expected);
    }
}

void add_cell_origin(ClassBuilder& c) {
    const Globals g = c.globals();
    // The product is taken on Python objects, so large counts cannot overflow: 100 x 200 x 500
    // gives 10000000. A cube without dict_vidx raises AttributeError.
    c.def("get_cell_number", [](py::object self) {
        py::object vidx = self.attr("dict_vidx");
        py::object product = vidx["IL_AMNT"] * vidx["XL_AMNT"];
        return to_int(product * vidx["DP_AMNT"]);
    },
        "Number of samples of the cube: IL_AMNT x XL_AMNT x DP_AMNT of the volume index, as an int.");
    // origin_xyz depends only on dict_vxyz, so it has to be called again after the corner record
    // changes.
    c.def("init_origin", [g](py::object self) {
        py::object vxyz = self.attr("dict_vxyz");
        py::list xyz;
        xyz.append(vxyz["AXIS_ORX"]);
        xyz.append(vxyz["AXIS_ORY"]);
        xyz.append(vxyz["AXIS_ORZ"]);
        // float64 so that a shift of 12.5 on whole-number corners stays exact
        self.attr("origin_xyz") = g["np"].attr("array")(xyz, py::arg("dtype") = g["np"].attr("float64"));
    },
        "Set `origin_xyz`, the corner record's origin (AXIS_ORX, AXIS_ORY, AXIS_ORZ), as a float64 array of 3.");
}

void add_corners(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("make_cage_vertexes", [g](py::object self) {
        py::object r = self.attr("dict_vxyz");
        py::object orx = r["AXIS_ORX"], ory = r["AXIS_ORY"], orz = r["AXIS_ORZ"];
        py::object xlx = r["AXIS_XLX"], xly = r["AXIS_XLY"], xlz = r["AXIS_XLZ"];
        py::object ilx = r["AXIS_ILX"], ily = r["AXIS_ILY"], ilz = r["AXIS_ILZ"];
        // All four bottom corners share this one Z, minus AXIS_DPZ, while each top corner negates
        // its own Z entry.
        py::object bottom = -py::reinterpret_borrow<py::object>(r["AXIS_DPZ"]);
        // The far corner completes the parallelogram: with origin (0, 0), crossline end (100, 0)
        // and inline end (0, 50), it lands at (100, 50).
        py::object vtx = ilx + xlx - orx, vty = ily + xly - ory, vtz = ilz + xlz - orz;
        // All eight corners in the scene's convention, Z = minus depth.
        py::list rows;
        rows.append(py::make_tuple(orx, ory, -orz));
        rows.append(py::make_tuple(xlx, xly, -xlz));
        rows.append(py::make_tuple(ilx, ily, -ilz));
        rows.append(py::make_tuple(vtx, vty, -vtz));
        rows.append(py::make_tuple(orx, ory, bottom));
        rows.append(py::make_tuple(xlx, xly, bottom));
        rows.append(py::make_tuple(ilx, ily, bottom));
        rows.append(py::make_tuple(vtx, vty, bottom));
        // Eight rows of three give an 8 x 3 array, in the row order the docstring lists.
        self.attr("vertexes") = g["np"].attr("array")(rows);
    },
        "Set `vertexes` to the eight cage corners of the corner record.\n"
        "\n"
        "An 8 x 3 array of (X, Y, Z) rows, Z being minus the depth: origin, crossline-axis end, inline-axis\n"
        "end and far corner at the first depth, then the same four at the last depth (AXIS_DPZ).");
    c.def("get_cage_vertexes", [](py::object self) -> py::object {
        // Only None triggers a build. Once vertexes is set, it is returned as is, even after
        // dict_vxyz changes.
        if (self.attr("vertexes").is_none()) self.attr("make_cage_vertexes")();
        return self.attr("vertexes");
    },
        "The cage corners `vertexes` (8 x 3, see make_cage_vertexes), made first when there are none.");
    // Reading the corners through get_cage_vertexes builds them on first use. Example: with
    // AXIS_ORZ 1000 and AXIS_DPZ 3000, the Z column spans from -3000 (minimum) to -1000 (maximum).
    c.def("init_xyz_range", [g](py::object self) {
        py::object v = self.attr("get_cage_vertexes")();
        py::object np = g["np"];
        self.attr("xyz_range") =
            np.attr("vstack")(py::make_tuple(v.attr("min")(py::arg("axis") = 0), v.attr("max")(py::arg("axis") = 0)));
    },
        "Set `xyz_range` from the cage corners: a 2 x 3 array, row 0 the minima and row 1 the maxima of X, Y, Z.");
}

void add_section_numbers(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def(
        "set_section_number",
        [](py::object self, py::object section_number) {
            // Building the middle sections reads dict_vidx, so a None argument on a cube without a
            // volume index fails here.
            if (section_number.is_none()) section_number = self.attr("init_section_number")();
            // The record is kept itself; a number between lines becomes, in
            // place, the line its section shows.
            if (py::isinstance<py::dict>(section_number) && py::hasattr(self, "dict_vidx")) {
                py::object vidx = self.attr("dict_vidx");
                for (const char* type : {"iline", "xline", "depth"}) {
                    py::str key(type);
                    if (!section_number.contains(key)) continue;
                    py::object number = section_number[key];
                    py::object line = grid_line(vidx, key, number);
                    // The entry is written back only when grid_line gives a different object, so a
                    // number that already lies on a line leaves the dict as it was.
                    if (!line.is(number)) section_number[key] = line;
                }
            }
            self.attr("section_number") = section_number;
        },
        py::arg("section_number") = py::none(),
        "Store the section numbers shown, a dict with \"iline\", \"xline\" and \"depth\".\n"
        "\n"
        "section_number: None stores the middle sections (init_section_number()). The dict itself is kept;\n"
        "a number between grid lines becomes, in place, the line its section shows.");
    c.def("init_section_number", [g](py::object self) {
        // The flat list is read in blocks of four per axis, iline then xline then depth: entry 0
        // is the first line, entry 2 the step and entry 3 the count.
        py::object values = g["vidx_dict2list"](self.attr("dict_vidx"));
        const py::int_ two(2);
        py::dict numbers;
        const char* types[] = {"iline", "xline", "depth"};
        for (int axis = 0; axis < 3; ++axis) {
            auto v = unpack(values[py::slice(4 * axis, 4 * axis + 4, 1)], 4);
            const py::object &first = v[0], &increment = v[2], &count = v[3];
            // count / two is Python true division and to_int truncates it. With first 1000, step 2
            // and count 101: 1000 + 2 * int(50.5) = 1100.
            numbers[types[axis]] = first + increment * to_int(count / two);
        }
        return numbers;
    },
        "The middle sections as a new dict {\"iline\": ..., \"xline\": ..., \"depth\": ...}; stores nothing.\n"
        "\n"
        "Each is FRST + NCRT * int(AMNT / 2) of its axis in the volume index.");
}

namespace {

// Increment of one axis from the new record's own entries; a single sample
// keeps the given record's increment (or 1.0) instead of dividing by zero.
py::object axis_increment(py::handle given, py::dict& made, const char* prefix) {
    const std::string p(prefix);
    py::object count = made[py::str(p + "AMNT")];
    const py::int_ one(1);
    // compare uses Python ==, so a count of 1.0 counts as a single sample too.
    if (compare(count, one, Py_EQ)) {
        py::object kept = given.attr("get")(p + "NCRT");
        // The given increment is kept only if it is a real, finite, non-zero number; a missing,
        // non-numeric, infinite or zero NCRT falls back to 1.0.
        if (is_real(kept)) {
            const double d = PyFloat_AsDouble(kept.ptr());  // beyond a double: no usable increment
            if (d == -1.0 && PyErr_Occurred()) PyErr_Clear();
            else if (std::isfinite(d) && d != 0.0) return py::float_(d);
        }
        return py::float_(1.0);
    }
    // With several samples the step spans the ends evenly: FRST 1000, LAST 1200 and AMNT 101 give
    // 200 / 100 = 2.0.
    return (made[py::str(p + "LAST")] - made[py::str(p + "FRST")]) / (count - one);
}

// The builder's add_property: the array was checked against the index being
// built, so while it is added the cube shows that index (add_property checks
// against the cube's); a failure puts the earlier index back.
void add_built_property(py::object self, py::object prop_name, py::object array3d, py::object dict_vidx) {
    // A cube that has never been placed has no index for add_property to check against, so the
    // property is added directly.
    if (!py::hasattr(self, "dict_vidx")) {
        self.attr("add_property")(prop_name, py::arg("array") = array3d);
        return;
    }
    with_attr(self, "dict_vidx", dict_vidx, [&] { self.attr("add_property")(prop_name, py::arg("array") = array3d); });
}

}  // namespace

void add_builders(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def(
        "make_from_vidx",
        [g](py::object self, py::object dict_vidx, py::object survey, py::object array3d, py::kwargs kwargs) {
            // Every entry is validated before anything is computed or stored, so a bad index
            // raises with the cube untouched.
            for (const char* axis : {"IL_", "XL_", "DP_"}) {
                const std::string p(axis);
                for (const char* part : {"FRST", "LAST", "NCRT"}) {
                    finite_number(dict_vidx, (p + part).c_str(), "volume index");
                }
                // Only AMNT must be a whole sample count; FRST, LAST and NCRT need only be finite.
                sample_count(dict_vidx, (p + "AMNT").c_str(), "volume index");
                // With no step every line would stand at one map position.
                if (to_double(dict_vidx[py::str(p + "NCRT")]) == 0.0) {
                    raise_fmt(PyExc_ValueError, "{}NCRT of the volume index must not be 0", p);
                }
            }
            // The array is checked against the incoming index, not the cube's current one, before
            // the survey helpers run.
            if (!array3d.is_none()) check_property_array(g, array3d, dict_vidx, py::str("array3d"));
            // Extra keywords go to get_parm_from_vidx unchanged.
            py::object dict_parm = g["get_parm_from_vidx"](dict_vidx, survey, **kwargs);
            py::object dict_vxyz = g["get_vxyz_from_parm"](dict_parm);
            // The property is added before any record is assigned, so if adding fails the cube
            // keeps its earlier index, corners and survey. The property's name is the parameter
            // record's DATA_VEL_TYPE.
            if (!array3d.is_none()) add_built_property(self, dict_parm["DATA_VEL_TYPE"], array3d, dict_vidx);
            self.attr("dict_parm") = dict_parm;
            self.attr("dict_vidx") = dict_vidx;
            self.attr("dict_vxyz") = dict_vxyz;
            self.attr("survey") = survey;
            // The trace lists are dropped only after all four records are in place.
            drop_trace_lists(self);
        },
        py::arg("dict_vidx"), py::arg("survey"), py::arg("array3d") = py::none(),
        "Place the cube on a survey by a volume index; derive its corner and format-parameter records.\n"
        "\n"
        "dict_vidx: the volume index, FRST, LAST, NCRT and AMNT of each axis (IL_, XL_, DP_), kept as given.\n"
        "survey: the survey object the line numbers refer to.\n"
        "array3d: optional samples, a numeric array of shape (IL_AMNT, XL_AMNT, DP_AMNT) (axes inline,\n"
        "crossline, depth), added as the property named by the record's DATA_VEL_TYPE.\n"
        "Further keywords go to get_parm_from_vidx (dataPrecision, dataVelType, depthOutput, traceUnit,\n"
        "panelUnit, sampleUnit, dataUnit). Kept trace lists are dropped.\n"
        "Raises KeyError, TypeError or ValueError for an index without finite numbers, whole counts and\n"
        "non-zero steps, or an array that does not fit it; the cube is then unchanged.");

    c.def(
        "make_from_vxyz",
        [g](py::object self, py::object dict_vxyz, py::object dict_vidx, py::object survey, py::object array3d,
            py::kwargs kwargs) {
            // The new index takes only its three sample counts from the given dict_vidx; positions
            // and steps come from the corner record.
            py::dict made;
            for (const char* key : {"DP_AMNT", "XL_AMNT", "IL_AMNT"}) {
                sample_count(dict_vidx, key, "volume index");
                made[key] = dict_vidx[key];
            }
            // Depth is taken straight from the corner Z values with no survey conversion: the
            // origin's Z is the first depth and AXIS_DPZ the last.
            made["DP_FRST"] = finite_number(dict_vxyz, "AXIS_ORZ", "corner record");
            made["DP_LAST"] = finite_number(dict_vxyz, "AXIS_DPZ", "corner record");
            py::list points;
            for (auto corner : {std::make_pair("AXIS_ORX", "AXIS_ORY"), std::make_pair("AXIS_XLX", "AXIS_XLY"),
                                std::make_pair("AXIS_ILX", "AXIS_ILY")}) {
                points.append(py::make_tuple(finite_number(dict_vxyz, corner.first, "corner record"),
                                             finite_number(dict_vxyz, corner.second, "corner record")));
            }
            // Three map points, in the order origin, crossline end and inline end, go through
            // xy2ln with the survey as one 3 x 2 array; each row comes back as two line numbers.
            py::object points_xy = g["np"].attr("array")(points);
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
            // Steps are derived only after every FRST and LAST is set. Example: DP_FRST 1000,
            // DP_LAST 3000 and DP_AMNT 501 give 2000 / 500 = 4.0.
            made["DP_NCRT"] = axis_increment(dict_vidx, made, "DP_");
            made["XL_NCRT"] = axis_increment(dict_vidx, made, "XL_");
            made["IL_NCRT"] = axis_increment(dict_vidx, made, "IL_");
            // The array is checked against the index just built, which is also the one held while
            // it is added.
            if (!array3d.is_none()) check_property_array(g, array3d, made, py::str("array3d"));
            py::object dict_parm = g["get_parm_from_vidx"](made, survey, **kwargs);
            if (!array3d.is_none()) add_built_property(self, dict_parm["DATA_VEL_TYPE"], array3d, made);
            self.attr("dict_parm") = dict_parm;
            // The cube keeps the built index, not the dict_vidx argument, while the corner record
            // is kept as given.
            self.attr("dict_vidx") = made;
            self.attr("dict_vxyz") = dict_vxyz;
            self.attr("survey") = survey;
            drop_trace_lists(self);
        },
        py::arg("dict_vxyz"), py::arg("dict_vidx"), py::arg("survey"), py::arg("array3d") = py::none(),
        py::doc("Make cube from vxyz."));
}

}  // namespace korvo::cube
