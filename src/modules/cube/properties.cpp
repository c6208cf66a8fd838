// Properties: forwarders to the companion property operations, removal and
// renaming with the store's rows, colour maps and percentiles.
#include <string>
#include <vector>

#include "bind/arrays.hpp"
#include "bind/property_forwarders.hpp"
#include "cube.hpp"
#include "kernels/volume.hpp"

namespace korvo::cube {

using namespace korvo::bind;

void add_properties(ClassBuilder& c) {
    const Globals g = c.globals();
    // An array that cannot be a property of this grid is refused before the record changes.
    def_add_property(c, [g](py::object self, py::object prop_name, py::object array) {
        if (py::hasattr(self, "dict_vidx")) check_property_array(g, array, self.attr("dict_vidx"), prop_name);
    });
    // Renaming onto a held name would silently drop that property; even onto its own name it is refused.
    const PropertyNaming naming{PropertyNaming::Match::same_or_equal, false,
                                "Cannot rename property {!r} to {!r}: a property of that name exists."};
    def_remove_property(c, naming);
    def_rename_property(c, naming);
    def_set_clip(c);
    def_set_gradient(c);
    def_make_colormap(c);
    c.def("init_colormap", [](py::object self) {
        py::list names(self.attr("prop"));
        for (py::handle name : names) self.attr("make_colormap")(name);
    });
    def_set_current_property(c);
}

namespace {

// numpy's percentile of the whole array at each per cent, one value each.
// Float arrays without NaN go through the native selection, which gives
// numpy's values exactly; anything else (NaN, integers, empty) goes to numpy.
py::list percentiles(const Globals& g, py::object array, const std::vector<double>& pcts) {
    py::object np = g["np"];
    py::list out;
    const bool is_array = py::isinstance<py::array>(array);
    const auto arr = is_array ? py::reinterpret_borrow<py::array>(array) : py::array();
    const bool is_f4 = is_array && arr.dtype().equal(py::dtype::of<float>());
    const bool is_f8 = is_array && arr.dtype().equal(py::dtype::of<double>());
    if ((is_f4 || is_f8) && arr.size() > 0) {
        std::vector<double> values(pcts.size());
        bool ok = false;
        if (is_f4) {
            auto a = c_array<float>(array, "property values");
            const float* p = a.data();
            const size_t n = a.size();
            py::gil_scoped_release release;
            ok = volume::percentiles(p, n, pcts.data(), pcts.size(), values.data());
        } else {
            auto a = c_array<double>(array, "property values");
            const double* p = a.data();
            const size_t n = a.size();
            py::gil_scoped_release release;
            ok = volume::percentiles(p, n, pcts.data(), pcts.size(), values.data());
        }
        if (ok) {
            for (double v : values) out.append(np.attr("float64")(v));
            return out;
        }
    }
    for (double pct : pcts) out.append(np.attr("percentile")(array, py::int_(static_cast<long>(pct))));
    return out;
}

}  // namespace

void add_percentiles(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("calc_prop_percentile", [g](py::object self) {
        log_info(g, "Calculating property percentiles...");
        const std::vector<double> pcts = {0, 10, 50, 90, 100};
        py::object key = self.attr("prop_array_key");
        py::object prop = self.attr("prop");
        for (py::handle name : py::list(prop)) {
            py::object record = prop[name];
            record["arrayPercentiles"] = percentiles(g, record[key], pcts);
        }
    });
}

}  // namespace korvo::cube
