// Translation and depth flip: the records change first, then every 3D visual
// the cube holds (cages, section visuals) follows through its transform.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bind/arrays.hpp"
#include "bind/errors.hpp"
#include "bind/gil.hpp"
#include "bind/pyops.hpp"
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

// A moved cube must stay drawable: the scene is drawn in float32, so every
// number placing it (its line numbers and depths, its corners and the far
// corner IL + XL - origin) must fit that range, and its samples must stay
// apart (a depth of 1e308 plus a step of 4 is still 1e308).
constexpr double kSceneLimit = 3.4e38;

void check_placeable(double value, const char* what) {
    if (!(std::fabs(value) <= kSceneLimit)) {
        raise(PyExc_ValueError, std::string("The translation moves the cube out of reach: ") + what + " would be " +
                                    py::repr(py::float_(value)).cast<std::string>());
    }
}

void check_placeable_axis(py::handle first, py::handle last, py::handle count, const char* what) {
    const double f = to_double(first), l = to_double(last);
    check_placeable(f, what);
    check_placeable(l, what);
    if (to_double(count) > 1.0 && f == l) {
        raise(PyExc_ValueError, std::string("The translation moves the cube out of reach: its ") + what +
                                    " samples would no longer be apart");
    }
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
    py::object sections = py::getattr(self, "aline_section", py::none());
    if (!py::isinstance<py::dict>(sections)) return out;
    // a snapshot: reading a grid may run Python that edits the sections
    for (py::handle item : items_of(sections)) {
        auto name_record = unpack(item, 2);
        py::object record = name_record[1];
        if (!py::isinstance<py::dict>(record) || !record.contains("line_grid")) continue;
        py::object grid = g["np"].attr("asarray")(record["line_grid"]);
        py::tuple shape = grid.attr("shape");
        const std::string kind = py::str(grid.attr("dtype").attr("kind")).cast<std::string>();
        if (shape.size() != 2 || shape[1].cast<long>() < 2 || !kind_in(kind, "iuf")) {
            raise(PyExc_ValueError, std::string(py::str("The line grid of arbitrary line {!r} must hold rows of "
                                                         "(inline, crossline) numbers, not {!r}.")
                                                    .format(name_record[0], record["line_grid"])));
        }
        out.emplace_back(record, grid);
    }
    return out;
}

}  // namespace

void add_edits(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def(
        "translate_xyz",
        [g](py::object self, py::object ax, py::object ay, py::object az, py::object mx, py::object my,
            py::object mz) {
            const py::int_ one(1), zero(0);
            if (compare(mx, one, Py_NE) || compare(my, one, Py_NE) || compare(mz, one, Py_NE)) {
                log_warning(g, "Non-one multiplier is not supported");
            }
            // A shift may also be a 0-d numeric array.
            check_finite(ax, "ax", true);
            check_finite(ay, "ay", true);
            check_finite(az, "az", true);
            py::object vidx = self.attr("dict_vidx");
            py::object parm = self.attr("dict_parm");
            py::object survey = self.attr("survey");
            py::object old_vxyz = self.attr("dict_vxyz");
            for (const char* key : {"AXIS_ORX", "AXIS_ORY", "AXIS_ORZ"}) finite_number(old_vxyz, key, "corner record");
            py::object ncrt[3], amnt[3], old_first[3];
            const char* firsts[] = {"IL_FRST", "XL_FRST", "DP_FRST"};
            const char* lasts[] = {"IL_LAST", "XL_LAST", "DP_LAST"};
            const char* ncrts[] = {"IL_NCRT", "XL_NCRT", "DP_NCRT"};
            const char* amnts[] = {"IL_AMNT", "XL_AMNT", "DP_AMNT"};
            for (int a = 0; a < 3; ++a) {
                ncrt[a] = finite_number(vidx, ncrts[a], "volume index");
                amnt[a] = finite_number(vidx, amnts[a], "volume index");
                old_first[a] = vidx[firsts[a]];
            }
            auto move = visual_transforms(self, "translate");
            auto lines = line_grids(g, self);

            // The origin is rebuilt from the records and shifted first; should
            // the move be refused, the cube keeps the origin it had.
            const bool had_origin = py::hasattr(self, "origin_xyz");
            py::object held_origin = had_origin ? py::object(self.attr("origin_xyz")) : py::object();
            py::object origin_xyz, origin_ln, origin_xy, new_vxyz;
            py::object first[3], last[3];
            try {
                self.attr("init_origin")();
                origin_xyz = self.attr("origin_xyz");
                if (compare(ax, zero, Py_NE)) origin_xyz[py::int_(0)] = py::object(origin_xyz[py::int_(0)]) + ax;
                if (compare(ay, zero, Py_NE)) origin_xyz[py::int_(1)] = py::object(origin_xyz[py::int_(1)]) + ay;
                if (compare(az, zero, Py_NE)) origin_xyz[py::int_(2)] = py::object(origin_xyz[py::int_(2)]) + az;
                origin_ln = g["xy2ln"](origin_xyz[py::slice(0, 2, 1)], py::arg("survey") = survey);
                origin_xy = g["ln2xy"](origin_ln, py::arg("survey") = survey);
                first[0] = origin_ln[py::int_(0)];
                first[1] = origin_ln[py::int_(1)];
                first[2] = origin_xyz[py::int_(2)];
                const char* axes[] = {"inline", "crossline", "depth"};
                for (int a = 0; a < 3; ++a) {
                    last[a] = first[a] + ncrt[a] * (amnt[a] - one);
                    check_placeable_axis(first[a], last[a], amnt[a], axes[a]);
                }
                // New arrays: a caller's own grid is left as it was.
                for (auto& [record, grid] : lines) {
                    py::list shift;
                    shift.append(first[0] - old_first[0]);
                    shift.append(first[1] - old_first[1]);
                    while (py::len(shift) < grid.attr("shape")[py::int_(1)].cast<std::size_t>()) shift.append(py::int_(0));
                    grid = grid + g["np"].attr("array")(shift);
                }

                // The volume index is rewritten in place; should the corner record
                // not follow, it is put back so the records never disagree.
                py::object saved[6] = {vidx[firsts[0]], vidx[firsts[1]], vidx[lasts[0]],
                                       vidx[lasts[1]], vidx[firsts[2]], vidx[lasts[2]]};
                const char* order[6] = {firsts[0], firsts[1], lasts[0], lasts[1], firsts[2], lasts[2]};
                py::object values[6] = {first[0], first[1], last[0], last[1], first[2], last[2]};
                try {
                    for (int k = 0; k < 6; ++k) vidx[order[k]] = values[k];
                    new_vxyz = g["get_vxyz_from_vidx"](vidx, survey);
                    for (const char* key : {"AXIS_ORX", "AXIS_ORY", "AXIS_ORZ"}) finite_number(new_vxyz, key, "corner record");
                    check_placeable_corners(new_vxyz);
                } catch (abi::__forced_unwind&) {  // the interpreter's exit ends this thread
                    throw;
                } catch (...) {
                    for (int k = 0; k < 6; ++k) vidx[order[k]] = saved[k];
                    throw;
                }
            } catch (abi::__forced_unwind&) {  // the interpreter's exit ends this thread
                throw;
            } catch (...) {
                if (had_origin) {
                    self.attr("origin_xyz") = held_origin;
                } else if (py::hasattr(self, "origin_xyz")) {
                    py::delattr(self, "origin_xyz");
                }
                throw;
            }
            self.attr("dict_vxyz") = new_vxyz;
            parm["TRACE_START"] = origin_xyz[py::int_(0)];
            parm["PANEL_START"] = origin_xyz[py::int_(1)];
            parm["SAMPLE_START"] = origin_xyz[py::int_(2)];
            self.attr("origin_ln") = origin_ln;
            self.attr("origin_xy") = origin_xy;

            // The sections shown keep showing the same data, now at its moved place.
            py::object section_number = self.attr("section_number");
            const char* types[] = {"iline", "xline", "depth"};
            if (py::isinstance<py::dict>(section_number)) {
                for (int a = 0; a < 3; ++a) {
                    if (section_number.contains(types[a])) {
                        section_number[types[a]] = py::object(section_number[types[a]]) + (first[a] - old_first[a]);
                    }
                }
            }
            for (auto& [record, grid] : lines) record["line_grid"] = grid;
            self.attr("make_cage_vertexes")();
            self.attr("init_xyz_range")();
            drop_trace_lists(self);

            // Visuals move by what the records underwent (the origin snapped to
            // the grid), in scene coordinates where z is minus depth.
            const double dx = py::float_(new_vxyz["AXIS_ORX"] - old_vxyz["AXIS_ORX"]);
            const double dy = py::float_(new_vxyz["AXIS_ORY"] - old_vxyz["AXIS_ORY"]);
            const double dz = -static_cast<double>(py::float_(new_vxyz["AXIS_ORZ"] - old_vxyz["AXIS_ORZ"]));
            py::tuple shift = py::make_tuple(dx, dy, dz);
            for (auto& translate : move) translate(shift);
        },
        py::arg("ax") = 0, py::arg("ay") = 0, py::arg("az") = 0, py::arg("mx") = 1, py::arg("my") = 1,
        py::arg("mz") = 1);

    c.def("flip_depth", [](py::object self) {
        // Every entry is read and negated before any is written.
        py::object vidx = self.attr("dict_vidx");
        py::object vxyz = self.attr("dict_vxyz");
        py::object parm = self.attr("dict_parm");
        py::object section_number = self.attr("section_number");
        struct Entry { py::object record; const char* key; py::object value; };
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
    });
}

}  // namespace korvo::cube
