// The check every way of adding a property to the cube shares: the array
// must fit the volume index.
#include <pybind11/numpy.h>

#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

void check_property_array(py::handle array, py::handle dict_vidx, py::handle prop_name, const char* param) {
    // "Property 'vel'", or "array3d (property 'vel')" for an array handed in as argument `param`.
    const std::string property = text_of(param ? formatted("{} (property {!r})", param, prop_name)
                                               : formatted("Property {!r}", prop_name));
    const py::array a =
        numeric_array(array, {"biuf"}, {"{2} must hold numbers, not values of dtype {1.dtype}"}, property);
    const std::string vidx_name = argument_record("volume index", param ? "dict_vidx" : nullptr);
    const long long il = sample_count(dict_vidx, "IL_AMNT", vidx_name.c_str());
    const long long xl = sample_count(dict_vidx, "XL_AMNT", vidx_name.c_str());
    const long long dp = sample_count(dict_vidx, "DP_AMNT", vidx_name.c_str());
    if (!has_shape(a, {il, xl, dp})) {
        raise_fmt(PyExc_ValueError, "{} has shape {}; the cube's volume index needs (IL_AMNT, XL_AMNT, "
                  "DP_AMNT) = {}", property, a.attr("shape"), py::make_tuple(il, xl, dp));
    }
}

}  // namespace korvo::cube
