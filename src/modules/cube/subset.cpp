// Subset extraction: the cube's own samples nearest to the subset's first and
// last numbers, with the subset's stride; no interpolation.
#include <array>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "bind/errors.hpp"
#include "bind/gil.hpp"
#include "bind/pyops.hpp"
#include "cube.hpp"
#include "kernels/geometry.hpp"
#include "kernels/volume.hpp"

namespace korvo::cube {

using namespace korvo::bind;

namespace {

const char* const kPrefix[3] = {"IL_", "XL_", "DP_"};
const char* const kAxis[3] = {"inline", "crossline", "depth"};

std::string key(int axis, const char* suffix) { return std::string(kPrefix[axis]) + suffix; }

double number(py::handle record, int axis, const char* suffix, const char* record_name) {
    return to_double(finite_number(record, key(axis, suffix).c_str(), record_name));
}

std::string fmt(double v) { return repr_text(py::float_(v)); }

// The picks of one axis, refused with a clear text when the subset does not
// lie within the cube (numpy would wrap a negative index round).
volume::Pick axis_pick(py::handle cube_vidx, py::handle sub_vidx, int a, std::int64_t size) {
    const double F = number(cube_vidx, a, "FRST", "cube's volume index");
    const double N = number(cube_vidx, a, "NCRT", "cube's volume index");
    const double SF = number(sub_vidx, a, "FRST", "subset volume index");
    const double SL = number(sub_vidx, a, "LAST", "subset volume index");
    const double SN = number(sub_vidx, a, "NCRT", "subset volume index");
    if (N == 0.0) raise(PyExc_ValueError, key(a, "NCRT") + " of the cube is zero");
    const std::int64_t first = geometry::nearest_index(SF, F, N), last = geometry::nearest_index(SL, F, N), step = geometry::nearest_index(SN, 0.0, N);
    const std::string axis = kAxis[a];
    const std::string range = " outside the cube's " + axis + "s " + fmt(F) + " to " + fmt(F + N * double(size - 1));
    if (first < 0 || first >= size) raise(PyExc_ValueError, "Subset first " + axis + " " + fmt(SF) + range);
    if (last < 0 || last >= size) raise(PyExc_ValueError, "Subset last " + axis + " " + fmt(SL) + range);
    if (step < 1) {
        raise(PyExc_ValueError, "Subset " + axis + " increment " + fmt(SN) + " is below the cube's " + fmt(N) +
                                    ": the stride would be " + std::to_string(step));
    }
    if (last < first) {
        raise(PyExc_ValueError, "Subset last " + axis + " " + fmt(SL) + " comes before its first " + fmt(SF));
    }
    return {first, step, (last - first) / step + 1};
}

// A new C-ordered array of the picked samples, copied natively without the GIL.
py::object copy_picked(py::handle prop_name, py::object source,
                       const std::array<volume::Pick, 3>& picks, const std::array<std::int64_t, 3>& shape) {
    const std::string name = repr_text(prop_name);
    if (!py::isinstance<py::array>(source)) raise(PyExc_TypeError, "Property " + name + " values are not a numpy array");
    auto src = py::reinterpret_borrow<py::array>(source);
    py::array dst(src.dtype(), std::vector<py::ssize_t>{picks[0].count, picks[1].count, picks[2].count});
    // Checked after the allocation, with no Python call before the kernel.
    if (src.ndim() != 3 || src.shape(0) != shape[0] || src.shape(1) != shape[1] || src.shape(2) != shape[2]) {
        raise(PyExc_ValueError, "Property " + name + " has shape " + str_text(src.attr("shape")) +
                                    ", not the cube's " + str_text(py::make_tuple(shape[0], shape[1], shape[2])));
    }
    if (py::object(src.dtype().attr("hasobject")).cast<bool>()) raise(PyExc_TypeError, "Property " + name + " must hold numbers, not objects");
    if (!dst.dtype().equal(src.dtype())) raise(PyExc_ValueError, "Property " + name + " changed while it was copied");
    const auto* from = static_cast<const std::byte*>(src.data());
    auto* to = static_cast<std::byte*>(dst.mutable_data());
    const std::array<std::int64_t, 3> strides = {src.strides(0), src.strides(1), src.strides(2)};
    const std::size_t itemsize = static_cast<std::size_t>(src.itemsize());
    without_gil([&] { volume::copy_subset(from, shape, strides, itemsize, picks, to); });
    return std::move(dst);
}

}  // namespace

void add_subset(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def(
        "extract_subset",
        [g](py::object self, py::object dict_vidx_new, py::object prop_name) {
            py::object vidx = self.attr("dict_vidx");
            std::array<std::int64_t, 3> shape{};
            std::array<volume::Pick, 3> picks{};
            for (int a = 0; a < 3; ++a) {
                shape[a] = sample_count(vidx, key(a, "AMNT").c_str(), "cube's volume index");
                picks[a] = axis_pick(vidx, dict_vidx_new, a, shape[a]);
            }
            py::object prop = self.attr("prop");
            py::list names;
            if (prop_name.is_none()) {
                names = py::list(prop);
            } else {
                names.append(prop_name);
            }
            py::object array_key = self.attr("prop_array_key");
            std::vector<py::object> sources;
            for (py::handle name : names) sources.push_back(prop[name][array_key]);  // KeyError before any copy
            py::object parm = g["copy"].attr("copy")(self.attr("dict_parm"));
            py::dict keywords;
            const char* entries[][2] = {{"dataPrecision", "DATA_PRECISION"}, {"dataVelType", "DATA_VEL_TYPE"},
                                        {"depthOutput", "DEPTH_OUTPUT"},     {"traceUnit", "TRACE_UNIT"},
                                        {"panelUnit", "PANEL_UNIT"},         {"sampleUnit", "SAMPLE_UNIT"},
                                        {"dataUnit", "DATA_UNIT"}};
            for (auto& e : entries) keywords[e[0]] = parm[e[1]];

            py::dict prop_data;
            for (size_t k = 0; k < sources.size(); ++k) {
                prop_data[names[k]] = copy_picked(names[k], sources[k], picks, shape);
            }
            py::object dict_parm = g["get_parm_from_vidx"](dict_vidx_new, self.attr("survey"), **keywords);
            py::object dict_vxyz = g["get_vxyz_from_parm"](dict_parm);
            return py::make_tuple(prop_data, dict_vxyz, dict_parm);
        },
        py::arg("dict_vidx_new"), py::arg("prop_name") = py::none(), py::doc("Extract subset. No interpolation."));
}

}  // namespace korvo::cube
