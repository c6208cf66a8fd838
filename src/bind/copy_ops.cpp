/*
 * Helpers for copy_object: arrays go through numpy's copy, None stays None, and each property's
 * clip and gradient go across as the same objects.
 */
#include "copy_ops.hpp"

#include "pyops.hpp"

namespace korvo::bind {

void copy_properties(const Globals& g, py::handle source, py::handle target) {
    py::object np = g["np"];
    py::object prop = source.attr("prop"), key = source.attr("prop_array_key");
    for (py::handle name : new_list(prop)) {
        py::object record = prop[name];
        target.attr("add_property")(name, py::arg("array") = np.attr("copy")(record[key]),
                                    py::arg("clip") = record["colorClip"],
                                    py::arg("gradient") = record["colorGradient"]);
    }
    // This is set only after every property has been added, so the named current property already
    // exists on target.
    target.attr("set_current_property")(py::arg("prop_name") = source.attr("current_property"));
}

py::object copy_unless_none(const Globals& g, py::handle value) {
    // None comes back as a new reference to the same object, not a copy.
    return value.is_none() ? py::reinterpret_borrow<py::object>(value) : g["np"].attr("copy")(value);
}

void set_copy_unless_none(const Globals& g, py::handle target, const char* setter, py::handle value) {
    if (!value.is_none()) target.attr(setter)(g["np"].attr("copy")(value));
}

}  // namespace korvo::bind
