// Properties: forwarders to the companion property operations, removal and
// renaming with the store's rows, colour maps and percentiles.
#include <string>
#include <vector>

#include "bind/errors.hpp"
#include "bind/arrays.hpp"
#include "cube.hpp"
#include "kernels/volume.hpp"

namespace korvo::cube {

using namespace korvo::bind;

void add_properties(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def(
        "add_property",
        [g](py::object self, py::object prop_name, py::kwargs kwargs) {
            // An array that cannot be a property of this grid is refused before the record changes.
            if (kwargs.contains("array") && !kwargs["array"].is_none() && py::hasattr(self, "dict_vidx")) {
                check_property_array(g, kwargs["array"], self.attr("dict_vidx"), prop_name);
            }
            g["add_property"](self, prop_name, **kwargs);
        },
        py::arg("prop_name"));
    c.def(
        "remove_property",
        [](py::object self, py::object property_name) {
            if (py::object(self.attr("current_property")).equal(property_name)) self.attr("set_current_property")();
            self.attr("open_sqlite")();
            self.attr("db_sqlite").attr("remove_props")(self.attr("name"), py::arg("prop_name") = property_name);
            self.attr("close_sqlite")();
            self.attr("prop").attr("__delitem__")(property_name);
        },
        py::arg("property_name"));
    c.def(
        "rename_property",
        [](py::object self, py::object property_name, py::object new_name) {
            py::object prop = self.attr("prop");
            // Renaming onto a held name would silently drop that property.
            if (prop.contains(new_name)) {
                raise(PyExc_ValueError, "Cannot rename property " + py::repr(property_name).cast<std::string>() +
                                            " to " + py::repr(new_name).cast<std::string>() +
                                            ": a property of that name exists.");
            }
            if (py::object(self.attr("current_property")).equal(property_name)) self.attr("current_property") = new_name;
            prop[new_name] = prop.attr("pop")(property_name);
            self.attr("open_sqlite")();
            self.attr("db_sqlite").attr("remove_props")(self.attr("name"), py::arg("prop_name") = property_name);
            self.attr("close_sqlite")();
        },
        py::arg("property_name"), py::arg("new_name"));
    c.def(
        "set_clip",
        [g](py::object self, py::object prop_name, py::object clip) {
            g["set_clip"](self, prop_name, py::arg("clip") = clip);
        },
        py::arg("prop_name"), py::arg("clip") = py::none());
    c.def(
        "set_gradient",
        [g](py::object self, py::object prop_name, py::object gradient) {
            g["set_gradient"](self, prop_name, py::arg("gradient") = gradient);
        },
        py::arg("prop_name"), py::arg("gradient") = py::none());
    c.def(
        "make_colormap", [g](py::object self, py::object prop_name) { g["make_colormap"](self, prop_name); },
        py::arg("prop_name"));
    c.def("init_colormap", [](py::object self) {
        py::list names(self.attr("prop"));
        for (py::handle name : names) self.attr("make_colormap")(name);
    });
    c.def("set_current_property", [g](py::object self, py::kwargs kwargs) { g["set_current_property"](self, **kwargs); });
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
