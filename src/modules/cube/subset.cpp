// Subset extraction: the cube's own samples nearest to the subset's first and
// last numbers, with the subset's stride; no interpolation.
#include <array>
#include <vector>

#include <pybind11/numpy.h>

#include "bind/errors.hpp"
#include "bind/gil.hpp"
#include "bind/pyops.hpp"
#include "bind/subset_picks.hpp"
#include "cube.hpp"
#include "kernels/volume.hpp"

namespace korvo::cube {

using namespace korvo::bind;

namespace {

// A new C-ordered array of the picked samples, copied natively without the GIL.
py::object copy_picked(py::handle prop_name, py::object source,
                       const std::array<volume::Pick, 3>& picks, const std::array<std::int64_t, 3>& shape) {
    // Only a numpy array exposes the raw buffer, strides and item size that the native copy needs.
    if (!py::isinstance<py::array>(source)) raise_fmt(PyExc_TypeError, "Property {!r} values are not a numpy array", prop_name);
    auto src = py::reinterpret_borrow<py::array>(source);
    // The destination takes the source's dtype and the pick counts along each axis.
    py::array dst(src.dtype(), std::vector<py::ssize_t>{picks[0].count, picks[1].count, picks[2].count});
    // Checked after the allocation, with no Python call before the kernel.
    if (!has_shape(src, {shape[0], shape[1], shape[2]})) {
        raise_fmt(PyExc_ValueError, "Property {!r} has shape {}, not the cube's ({}, {}, {})", prop_name,
                  src.attr("shape"), shape[0], shape[1], shape[2]);
    }
    // Object arrays hold references, which a raw byte copy would duplicate without counting them.
    if (truth(src.dtype().attr("hasobject"))) raise_fmt(PyExc_TypeError, "Property {!r} must hold numbers, not objects", prop_name);
    if (!dst.dtype().equal(src.dtype())) raise_fmt(PyExc_ValueError, "Property {!r} changed while it was copied", prop_name);
    const auto* from = static_cast<const std::byte*>(src.data());
    auto* to = static_cast<std::byte*>(dst.mutable_data());
    // Byte strides taken from the source let a non-contiguous array be read correctly; the output
    // is always C-ordered.
    const std::array<std::int64_t, 3> strides = {src.strides(0), src.strides(1), src.strides(2)};
    const std::size_t itemsize = static_cast<std::size_t>(src.itemsize());
    // Only raw pointers, sizes and picks are used inside, so no Python object is touched while the
    // GIL is released.
    without_gil([&] { volume::copy_subset(from, shape, strides, itemsize, picks, to); });
    return dst;
}

}  // namespace

// The picks are computed once from the old and new volume indexes and used for every property.
// When prop_name is None all properties are copied. The parameters are then rebuilt for the new
// index on the same survey.
py::tuple extract_subset(const Globals& g, py::object self, py::object dict_vidx_new, py::object prop_name) {
    const SubsetPicks picked = subset_picks(self.attr("dict_vidx"), dict_vidx_new, "dict_vidx_new");
    const auto& picks = picked.picks;
    const auto& shape = picked.shape;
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
    // A shallow copy; only the listed entries are read from it.
    py::object parm = g["copy"].attr("copy")(self.attr("dict_parm"));
    py::dict keywords;
    const char* entries[][2] = {{"dataPrecision", "DATA_PRECISION"},
                                {"dataVelType", "DATA_VEL_TYPE"},
                                {"depthOutput", "DEPTH_OUTPUT"},
                                {"traceUnit", "TRACE_UNIT"},
                                {"panelUnit", "PANEL_UNIT"},
                                {"sampleUnit", "SAMPLE_UNIT"},
                                {"dataUnit", "DATA_UNIT"}};
    // A missing parameter entry raises KeyError here, before any array is copied.
    for (auto& e : entries) keywords[e[0]] = parm[e[1]];

    py::dict prop_data;
    for (size_t k = 0; k < sources.size(); ++k) {
        prop_data[names[k]] = copy_picked(names[k], sources[k], picks, shape);
    }
    // The listed entries are passed on unchanged, so the subset keeps the cube's precision, units
    // and velocity type.
    py::object dict_parm = g["get_parm_from_vidx"](dict_vidx_new, self.attr("survey"), **keywords);
    py::object dict_vxyz = g["get_vxyz_from_parm"](dict_parm);
    return py::make_tuple(prop_data, dict_vxyz, dict_parm);
}

void add_subset(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("extract_subset", bind_front(&extract_subset, g), py::arg("dict_vidx_new"), py::arg("prop_name") = py::none(),
          py::doc("Extract subset. No interpolation."));
}

}  // namespace korvo::cube
