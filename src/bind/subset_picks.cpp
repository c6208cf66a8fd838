#include "subset_picks.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "checks.hpp"
#include "errors.hpp"
#include "kernels/geometry.hpp"

namespace korvo::bind {

namespace {

const char* const kPrefix[3] = {"IL_", "XL_", "DP_"};
const char* const kAxis[3] = {"inline", "crossline", "depth"};

std::string key(int axis, const char* suffix) { return std::string(kPrefix[axis]) + suffix; }

double number(py::handle record, int axis, const char* suffix, const char* record_name) {
    return finite_double(record, key(axis, suffix).c_str(), record_name);
}

// The picks of one axis, refused with a clear text when the subset does not
// lie within the cube (numpy would wrap a negative index round).
volume::Pick axis_pick(py::handle cube_vidx, py::handle sub_vidx, const char* param, int a, std::int64_t size) {
    const std::string sub_name = argument_record("subset volume index", param);
    const double F = number(cube_vidx, a, "FRST", "cube's volume index");
    const double N = number(cube_vidx, a, "NCRT", "cube's volume index");
    const double SF = number(sub_vidx, a, "FRST", sub_name.c_str());
    const double SL = number(sub_vidx, a, "LAST", sub_name.c_str());
    const double SN = number(sub_vidx, a, "NCRT", sub_name.c_str());
    if (N == 0.0) raise_fmt(PyExc_ValueError, "{}NCRT of the cube is zero", kPrefix[a]);
    const std::int64_t first = geometry::nearest_index(SF, F, N), last = geometry::nearest_index(SL, F, N),
                       step = geometry::nearest_index(SN, 0.0, N);
    // Each refusal names the entry of the subset record it refuses.
    const char* axis = kAxis[a];
    const double far = F + N * double(size - 1);
    const char* outside = "{}{} of the {}: subset {} {} {} outside the cube's {}s {} to {}";
    if (first < 0 || first >= size) {
        raise_fmt(PyExc_ValueError, outside, kPrefix[a], "FRST", sub_name, "first", axis, SF, axis, F, far);
    }
    if (last < 0 || last >= size) {
        raise_fmt(PyExc_ValueError, outside, kPrefix[a], "LAST", sub_name, "last", axis, SL, axis, F, far);
    }
    if (step < 1) {
        raise_fmt(PyExc_ValueError,
                  "{}NCRT of the {}: subset {} increment {} is below the cube's {}: the stride would be {}", kPrefix[a],
                  sub_name, axis, SN, N, step);
    }
    if (last < first) {
        raise_fmt(PyExc_ValueError, "{}LAST of the {}: subset last {} {} comes before its first {}", kPrefix[a],
                  sub_name, axis, SL, SF);
    }
    return {first, step, (last - first) / step + 1};
}

// Whether `record[key]` already names `value`: an equal count, or a number
// within a billionth of a cube step of it (a subset on a fractional grid
// keeps its own spelling of a line, 0.7 rather than 0.1 + 3 * 0.2).
bool names(py::handle record, const std::string& key, py::handle value, double step) {
    py::str k(key);
    if (!record.contains(k)) return false;
    py::object held = record[k];
    if (compare(held, value, Py_EQ)) return true;
    double d = 0;
    return step != 0.0 && finite_real_in(held, d) && std::fabs(d - to_double(value)) <= 1e-9 * std::fabs(step);
}

}  // namespace

SubsetPicks subset_picks(py::handle cube_vidx, py::handle sub_vidx, const char* param) {
    require_record(sub_vidx, param, "a subset volume index");
    SubsetPicks s{};
    for (int a = 0; a < 3; ++a) {
        s.shape[a] = sample_count(cube_vidx, key(a, "AMNT").c_str(), "cube's volume index");
        s.picks[a] = axis_pick(cube_vidx, sub_vidx, param, a, s.shape[a]);
    }
    return s;
}

void snap_subset(py::handle cube_vidx, py::handle sub_vidx, const char* param) {
    const SubsetPicks s = subset_picks(cube_vidx, sub_vidx, param);
    py::object values[3][4];  // FRST, NCRT, LAST, AMNT per axis, all made before any is written
    for (int a = 0; a < 3; ++a) {
        const volume::Pick& p = s.picks[a];
        py::object F = cube_vidx[py::str(key(a, "FRST"))], N = cube_vidx[py::str(key(a, "NCRT"))];
        values[a][0] = F + py::int_(p.start) * N;
        values[a][1] = py::int_(p.step) * N;
        values[a][2] = values[a][0] + py::int_(p.count - 1) * values[a][1];
        values[a][3] = py::int_(p.count);
    }
    const char* suffixes[4] = {"FRST", "NCRT", "LAST", "AMNT"};
    std::vector<std::pair<py::str, py::object>> writes;  // found before the first is made
    for (int a = 0; a < 3; ++a) {
        const double step = number(cube_vidx, a, "NCRT", "cube's volume index");
        for (int k = 0; k < 4; ++k) {
            const std::string entry = key(a, suffixes[k]);
            if (!names(sub_vidx, entry, values[a][k], k == 3 ? 0.0 : step)) writes.emplace_back(entry, values[a][k]);
        }
    }
    for (auto& [entry, value] : writes) sub_vidx[entry] = value;
}

}  // namespace korvo::bind
