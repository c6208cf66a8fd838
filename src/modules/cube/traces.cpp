// Trace lists: one row per node of the cube's inline/crossline grid, by line
// numbers and by map coordinates; made on first request and then kept.
#include <vector>

#include <pybind11/numpy.h>

#include "bind/errors.hpp"
#include "bind/gil.hpp"
#include "cube.hpp"
#include "kernels/volume.hpp"

namespace korvo::cube {

using namespace korvo::bind;

namespace {

// `self.<name>`, made by `self.<maker>()` first when it cannot be read (any
// failure to read it counts as absent).
py::object kept_or_made(py::object self, const char* name, const char* maker) {
    try {
        return self.attr(name);
    } catch (py::error_already_set&) {
    }
    self.attr(maker)();
    return self.attr(name);
}

}  // namespace

void drop_trace_lists(py::object self) {
    for (const char* name : {"traces_ln", "traces_xy"}) {
        if (py::hasattr(self, name)) py::delattr(self, name);
    }
}

void add_traces(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("make_traces_ln", [](py::object self) {
        py::object vidx = self.attr("dict_vidx");
        const long long nil = sample_count(vidx, "IL_AMNT", "volume index");
        const long long nxl = sample_count(vidx, "XL_AMNT", "volume index");
        const double xl_first = finite_number(vidx, "XL_FRST", "volume index").cast<double>();
        const double xl_step = finite_number(vidx, "XL_NCRT", "volume index").cast<double>();
        const double il_first = finite_number(vidx, "IL_FRST", "volume index").cast<double>();
        const double il_step = finite_number(vidx, "IL_NCRT", "volume index").cast<double>();
        if (static_cast<double>(nil) * static_cast<double>(nxl) > 4.0e12) {
            raise(PyExc_ValueError, "The volume index counts too many traces for a trace list");
        }
        py::array_t<std::int32_t> traces(std::vector<py::ssize_t>{static_cast<py::ssize_t>(nil * nxl), 2});
        std::int32_t* out = traces.mutable_data();
        without_gil([&] { volume::trace_numbers(il_first, il_step, nil, xl_first, xl_step, nxl, out); });
        self.attr("traces_ln") = traces;
    },
        "Set `traces_ln`, the line numbers of every trace of the cube, replacing any list held.\n"
        "\n"
        "An (IL_AMNT * XL_AMNT) x 2 int32 array of [inline, crossline] rows, inline-major (the crossline\n"
        "varies fastest), numbers truncated toward zero. Raises KeyError, TypeError or ValueError for a\n"
        "volume index without whole counts and finite numbers, ValueError for too many traces.");
    c.def(
        "get_traces_ln",
        [](py::object self) { return kept_or_made(self, "traces_ln", "make_traces_ln"); },
        py::doc("traces LN array, [ILNO, XLNO] for each trace"));
    c.def("make_traces_xy", [g](py::object self) {
        py::object traces_ln = self.attr("get_traces_ln")();
        self.attr("traces_xy") = g["ln2xy"](traces_ln, py::arg("survey") = self.attr("survey"));
    },
        "Set `traces_xy`, the map coordinates of every trace: an n x 2 array of [X, Y] rows in the order of\n"
        "get_traces_ln(), converted on the cube's survey.");
    c.def(
        "get_traces_xy",
        [](py::object self) { return kept_or_made(self, "traces_xy", "make_traces_xy"); },
        py::doc("traces XY array, [X, Y] for each trace"));
}

}  // namespace korvo::cube
