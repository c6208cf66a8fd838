// Translation and depth flip: the records change first, then every 3D visual
// the cube holds (cages, section visuals) follows through its transform.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bind/arrays.hpp"
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/restore.hpp"
#include "bind/scene_reach.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

namespace {

// `transform.<method>` of every cage, then of every section visual by type,
// fetched before any record changes so a visual without one fails early.
// The records are walked as snapshots: a transform is Python, and another
// thread may edit them meanwhile.
std::vector<py::object> visual_transforms(py::object self, const char* method) {
    std::vector<py::object> out;
    for (py::handle visual : values_of(self.attr("cage"))) out.push_back(visual.attr("transform").attr(method));
    py::object slabpicture = self.attr("slabpicture");
    for (const char* type : {"iline", "xline", "depth"}) {
        for (py::handle visual : values_of(slabpicture[type])) out.push_back(visual.attr("transform").attr(method));
    }
    return out;
}

// The cube's own numbers, as the scene must be able to place them.
void check_placeable(double value, const char* what) { bind::check_placeable(value, "cube", what); }

void check_placeable_axis(py::handle first, py::handle last, py::handle count, const char* what) {
    bind::check_placeable_axis(to_double(first), to_double(last), to_double(count) > 1.0, "cube", what);
}

void check_placeable_corners(py::handle vxyz) {
    double v[3][3];  // origin, crossline end, inline end; x, y, z
    const char* keys[3][3] = {{"AXIS_ORX", "AXIS_ORY", "AXIS_ORZ"},
                              {"AXIS_XLX", "AXIS_XLY", "AXIS_XLZ"},
                              {"AXIS_ILX", "AXIS_ILY", "AXIS_ILZ"}};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) {
            v[c][k] = to_double(vxyz[py::str(keys[c][k])]);
            check_placeable(v[c][k], keys[c][k]);
        }
    }
    check_placeable(to_double(vxyz[py::str("AXIS_DPZ")]), "AXIS_DPZ");
    for (int k = 0; k < 3; ++k) check_placeable(v[2][k] + v[1][k] - v[0][k], "the far corner");
}

// The line grid of every arbitrary-line section (rows of inline and
// crossline numbers, further columns kept), checked before anything changes:
// a translation carries each with the cube so that it names the same traces.
std::vector<std::pair<py::object, py::object>> line_grids(const Globals& g, py::object self) {
    std::vector<std::pair<py::object, py::object>> out;
    py::object sections = attr_or(self, "aline_section", py::none());
    if (!py::isinstance<py::dict>(sections)) return out;
    // a snapshot: reading a grid may run Python that edits the sections
    for (py::handle item : items_of(sections)) {
        auto name_record = unpack(item, 2);
        py::object record = name_record[1];
        if (!py::isinstance<py::dict>(record) || !record.contains("line_grid")) continue;
        py::array grid = any_array(record["line_grid"]);
        if (array_fault(grid, {"iuf", 2, 2}) != ArrayFault::none) {
            raise_fmt(PyExc_ValueError,
                      "The line grid of arbitrary line {!r} must hold rows of (inline, crossline) numbers, not {!r}.",
                      name_record[0], record["line_grid"]);
        }
        out.emplace_back(record, grid);
    }
    return out;
}

const char* const kFirsts[] = {"IL_FRST", "XL_FRST", "DP_FRST"};
const char* const kLasts[] = {"IL_LAST", "XL_LAST", "DP_LAST"};

// What a translation reads of the cube, all checked before anything changes.
struct TranslationInput {
    py::object vidx, parm, survey, old_vxyz;
    py::object ncrt[3], amnt[3], old_first[3];  // inline, crossline, depth
    std::vector<py::object> move;                // every visual's transform.translate
    std::vector<std::pair<py::object, py::object>> lines;  // (record, line grid) of arbitrary lines
};

TranslationInput read_translation(const Globals& g, py::object self, py::object ax, py::object ay, py::object az) {
    // A shift may also be a 0-d numeric array.
    finite_real(ax, "ax", true);
    finite_real(ay, "ay", true);
    finite_real(az, "az", true);
    TranslationInput in;
    in.vidx = self.attr("dict_vidx");
    in.parm = self.attr("dict_parm");
    in.survey = self.attr("survey");
    in.old_vxyz = self.attr("dict_vxyz");
    for (const char* key : {"AXIS_ORX", "AXIS_ORY", "AXIS_ORZ"}) finite_number(in.old_vxyz, key, "corner record");
    const char* ncrts[] = {"IL_NCRT", "XL_NCRT", "DP_NCRT"};
    const char* amnts[] = {"IL_AMNT", "XL_AMNT", "DP_AMNT"};
    for (int a = 0; a < 3; ++a) {
        in.ncrt[a] = finite_number(in.vidx, ncrts[a], "volume index");
        in.amnt[a] = finite_number(in.vidx, amnts[a], "volume index");
        in.old_first[a] = in.vidx[kFirsts[a]];
    }
    in.move = visual_transforms(self, "translate");
    in.lines = line_grids(g, self);
    return in;
}

// Where the cube lands: its origin shifted and snapped to the survey's grid,
// the first and last line numbers and depths, and the corner record.
struct Landing {
    py::object origin_xyz, origin_ln, origin_xy, new_vxyz;
    py::object first[3], last[3];
    py::object starts[3];  // the origin's X, Y and depth, read out for the parameter record
};

// The entries of the volume index a move rewrites, in the order written, and
// their values in a landing.
const char* const kMoved[6] = {kFirsts[0], kFirsts[1], kLasts[0], kLasts[1], kFirsts[2], kLasts[2]};
void moved_values(const Landing& l, py::object (&values)[6]) {
    const py::object v[6] = {l.first[0], l.first[1], l.last[0], l.last[1], l.first[2], l.last[2]};
    for (int k = 0; k < 6; ++k) values[k] = v[k];
}

// Rebuilds the cube's origin from its records and shifts it (the one change
// made here, which the caller puts back on failure), then works out the
// landing and moves the line grids into new arrays (a caller's own grid is
// left as it was).
Landing land(const Globals& g, py::object self, TranslationInput& in, py::object ax, py::object ay, py::object az) {
    const py::int_ one(1), zero(0);
    Landing l;
    self.attr("init_origin")();
    l.origin_xyz = self.attr("origin_xyz");
    py::object shifts[3] = {ax, ay, az};
    for (int a = 0; a < 3; ++a) {
        if (compare(shifts[a], zero, Py_NE)) l.origin_xyz[py::int_(a)] = py::object(l.origin_xyz[py::int_(a)]) + shifts[a];
    }
    l.origin_ln = g["xy2ln"](l.origin_xyz[py::slice(0, 2, 1)], py::arg("survey") = in.survey);
    l.origin_xy = g["ln2xy"](l.origin_ln, py::arg("survey") = in.survey);
    l.first[0] = l.origin_ln[py::int_(0)];
    l.first[1] = l.origin_ln[py::int_(1)];
    l.first[2] = l.origin_xyz[py::int_(2)];
    const char* axes[] = {"inline", "crossline", "depth"};
    for (int a = 0; a < 3; ++a) {
        l.last[a] = l.first[a] + in.ncrt[a] * (in.amnt[a] - one);
        check_placeable_axis(l.first[a], l.last[a], in.amnt[a], axes[a]);
    }
    for (auto& [record, grid] : in.lines) {
        py::list shift;
        shift.append(l.first[0] - in.old_first[0]);
        shift.append(l.first[1] - in.old_first[1]);
        while (py::len(shift) < grid.attr("shape")[py::int_(1)].cast<std::size_t>()) shift.append(py::int_(0));
        grid = grid + g["np"].attr("array")(shift);
    }
    return l;
}

// The corners of the moved cube, from a moved copy of its volume index: the
// cube's own records change only when the move is committed, all at once.
void moved_corners(const Globals& g, const TranslationInput& in, Landing& l) {
    py::object moved = g["dict"](in.vidx);
    py::object values[6];
    moved_values(l, values);
    for (int k = 0; k < 6; ++k) moved[kMoved[k]] = values[k];
    l.new_vxyz = g["get_vxyz_from_vidx"](moved, in.survey);
    for (const char* key : {"AXIS_ORX", "AXIS_ORY", "AXIS_ORZ"}) finite_number(l.new_vxyz, key, "corner record");
    check_placeable_corners(l.new_vxyz);
    for (int a = 0; a < 3; ++a) l.starts[a] = l.origin_xyz[py::int_(a)];
}

// The records follow the landing: corners, format parameters, origins, the
// section numbers shown (the same data, now at its moved place), the line
// grids, the cage and the trace lists.
void commit_translation(py::object self, const TranslationInput& in, const Landing& l) {
    // The records are written together, stores into plain dicts and
    // attributes that run no Python code of their own, so a reader on
    // another thread (an export) sees the cube either before or after the
    // move; the trace lists describe the records it had.
    py::object values[6];
    moved_values(l, values);
    for (int k = 0; k < 6; ++k) in.vidx[kMoved[k]] = values[k];
    self.attr("dict_vxyz") = l.new_vxyz;
    in.parm["TRACE_START"] = l.starts[0];
    in.parm["PANEL_START"] = l.starts[1];
    in.parm["SAMPLE_START"] = l.starts[2];
    drop_trace_lists(self);
    self.attr("origin_ln") = l.origin_ln;
    self.attr("origin_xy") = l.origin_xy;
    py::object section_number = self.attr("section_number");
    const char* types[] = {"iline", "xline", "depth"};
    if (py::isinstance<py::dict>(section_number)) {
        for (int a = 0; a < 3; ++a) {
            if (section_number.contains(types[a])) {
                section_number[types[a]] = py::object(section_number[types[a]]) + (l.first[a] - in.old_first[a]);
            }
        }
    }
    for (auto& [record, grid] : in.lines) record["line_grid"] = grid;
    self.attr("make_cage_vertexes")();
    self.attr("init_xyz_range")();
}

// The shift of the visuals: what the records underwent (the origin snapped
// to the grid), in scene coordinates where z is minus depth; `sign` -1 moves back.
py::tuple visual_shift(const TranslationInput& in, const Landing& l, double sign) {
    const double dx = py::float_(l.new_vxyz["AXIS_ORX"] - in.old_vxyz["AXIS_ORX"]);
    const double dy = py::float_(l.new_vxyz["AXIS_ORY"] - in.old_vxyz["AXIS_ORY"]);
    const double dz = -static_cast<double>(py::float_(l.new_vxyz["AXIS_ORZ"] - in.old_vxyz["AXIS_ORZ"]));
    return py::make_tuple(sign * dx, sign * dy, sign * dz);
}

// Everything a translation writes of the cube, as it is before the move,
// for the undo of a move that fails at any step.
class HeldCube {
public:
    HeldCube(py::object self, const TranslationInput& in)
        : attributes_(self, {"origin_xyz", "origin_ln", "origin_xy", "dict_vxyz", "vertexes", "xyz_range"}) {
        for (const char* name : trace_list_attributes) attributes_.hold(name);
        for (const char* key : kMoved) entries_.hold(in.vidx, key);
        for (const char* key : {"TRACE_START", "PANEL_START", "SAMPLE_START"}) entries_.hold(in.parm, key);
        py::object section_number = self.attr("section_number");
        if (py::isinstance<py::dict>(section_number)) {
            for (const char* type : {"iline", "xline", "depth"}) entries_.hold(section_number, type);
        }
        for (const auto& line : in.lines) entries_.hold(line.first, "line_grid");
    }
    void put_back() const {
        entries_.put_back();
        attributes_.put_back();
    }

private:
    HeldAttributes attributes_;
    HeldEntries entries_;
};

}  // namespace

void translate_xyz(const Globals& g, py::object self, py::object ax, py::object ay, py::object az, py::object mx,
                   py::object my, py::object mz) {
    const py::int_ one(1);
    if (compare(mx, one, Py_NE) || compare(my, one, Py_NE) || compare(mz, one, Py_NE)) {
        log_warning(g, "Non-one multiplier is not supported");
    }
    TranslationInput in = read_translation(g, self, ax, ay, az);
    // Should any step fail, the cube is put back as it was: its records, and
    // the visuals already moved moved back.
    const HeldCube held(self, in);
    Landing l;
    py::tuple back;  // the visuals' way back, worked out before any moves
    std::size_t moved = 0;
    restore_on_failure(
        [&] {
            l = land(g, self, in, ax, ay, az);
            moved_corners(g, in, l);
            const py::tuple shift = visual_shift(in, l, 1.0);
            back = visual_shift(in, l, -1.0);
            commit_translation(self, in, l);
            for (; moved < in.move.size(); ++moved) in.move[moved](shift);
        },
        [&] {
            held.put_back();
            for (std::size_t k = moved; k-- > 0;) in.move[k](back);
        });
}

void flip_depth(py::object self) {
    // Every entry is read and negated before any is written.
    py::object vidx = self.attr("dict_vidx");
    py::object vxyz = self.attr("dict_vxyz");
    py::object parm = self.attr("dict_parm");
    py::object section_number = self.attr("section_number");
    struct Entry {
        py::object record;
        const char* key;
        py::object value;
    };
    std::vector<Entry> entries;
    const py::int_ minus_one(-1);
    auto negate = [&](py::object record, const char* key, const char* record_name) {
        entries.push_back({record, key, finite_number(record, key, record_name) * minus_one});
    };
    for (const char* key : {"DP_FRST", "DP_LAST", "DP_NCRT"}) negate(vidx, key, "volume index");
    for (const char* key : {"AXIS_ORZ", "AXIS_DPZ", "AXIS_XLZ", "AXIS_ILZ"}) negate(vxyz, key, "corner record");
    for (const char* key : {"AXIS_ORX", "AXIS_ORY", "AXIS_XLX", "AXIS_XLY", "AXIS_ILX", "AXIS_ILY"}) {
        finite_number(vxyz, key, "corner record");  // read again for the corners below
    }
    negate(parm, "SAMPLE_INC", "format-parameter record");
    negate(parm, "SAMPLE_START", "format-parameter record");
    negate(section_number, "depth", "section-number record");
    auto mirror = visual_transforms(self, "scale");

    for (auto& e : entries) e.record[e.key] = e.value;
    self.attr("make_cage_vertexes")();
    self.attr("init_xyz_range")();
    drop_trace_lists(self);
    py::tuple flip = py::make_tuple(1, 1, -1);
    for (auto& scale : mirror) scale(flip);
}

void add_edits(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("translate_xyz", bind_front(&translate_xyz, g), py::arg("ax") = 0, py::arg("ay") = 0, py::arg("az") = 0,
          py::arg("mx") = 1, py::arg("my") = 1, py::arg("mz") = 1,
          "Move the cube by (ax, ay, az) in X, Y and depth, together with its visuals.\n"
          "\n"
          "The shifted origin goes to the nearest node of the survey's line grid; the volume index, corner\n"
          "and format-parameter records, section numbers, arbitrary-line grids, cage corners and range follow,\n"
          "and every cage and section visual moves by what the origin moved. Kept trace lists are dropped.\n"
          "mx, my, mz: accepted and not applied; a value other than 1 logs a warning.\n"
          "Raises TypeError when a shift is not a number, ValueError when it is not finite or would move the\n"
          "cube beyond what the scene can draw; the cube is then unchanged.");

    c.def("flip_depth", &flip_depth,
          "Negate every depth of the cube and mirror its 3D visuals in depth.\n"
          "\n"
          "Changes the depths of the volume index, corner and format-parameter records and the \"depth\"\n"
          "section number, then rebuilds the cage corners and range. Kept trace lists are dropped.\n"
          "Raises KeyError, TypeError or ValueError for a record without the finite numbers it needs; the cube\n"
          "is then unchanged.");
}

}  // namespace korvo::cube
