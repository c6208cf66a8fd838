// The check every way of adding a property to the cube shares: the array
// must fit the volume index.
#include <pybind11/numpy.h>

#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

void check_property_array(py::handle array, py::handle dict_vidx, py::handle prop_name) {
    const py::array a =
        numeric_array(array, {"biuf"}, {"Property {2!r} must hold numbers, not values of dtype {1.dtype}"}, prop_name);
    const long long il = sample_count(dict_vidx, "IL_AMNT", "volume index");
    const long long xl = sample_count(dict_vidx, "XL_AMNT", "volume index");
    const long long dp = sample_count(dict_vidx, "DP_AMNT", "volume index");
    if (!has_shape(a, {il, xl, dp})) {
        raise_fmt(PyExc_ValueError, "Property {!r} has shape {}; the cube's volume index needs (IL_AMNT, XL_AMNT, "
                  "DP_AMNT) = {}", prop_name, a.attr("shape"), py::make_tuple(il, xl, dp));
    }
}

}  // namespace korvo::cube
