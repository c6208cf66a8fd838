// Properties: forwarders to the companion property operations, removal and
// renaming with the store's rows, colour maps and percentiles.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bind/arrays.hpp"
#include "bind/gil.hpp"
#include "bind/property_forwarders.hpp"
#include "cube.hpp"
#include "kernels/percentiles.hpp"

namespace korvo::cube {

using namespace korvo::bind;

void init_colormap(py::object self) {
    py::list names(self.attr("prop"));
    for (py::handle name : names) self.attr("make_colormap")(name);
}

// add_property's check: an array that cannot be a property of this grid is
// refused before the record changes.
void check_added_property(py::object self, py::object prop_name, py::object array) {
    if (const py::object vidx = attr_or(self, "dict_vidx", py::handle())) check_property_array(array, vidx, prop_name);
}

void add_properties(ClassBuilder& c) {
    // A load refuses a stored property that does not fit the volume index.
    def_add_property(
        c, &check_added_property, StoredRows::checked,
        "Add property `prop_name`, or replace it, with its colour maps.\n\n"
        "Keywords: array, the samples, a numeric array of shape (IL_AMNT, XL_AMNT, DP_AMNT) (axes inline, "
        "crossline, depth), kept without a copy; clip and gradient of the colour scale (None: made from the "
        "values / the default); save, whether the property must still be written to the project.\n"
        "Raises TypeError for a name that is not a string or an array that does not hold numbers, "
        "ValueError for an array that does not fit the volume index (once the cube has one); the cube is "
        "then unchanged.");
    // Renaming onto a held name would silently drop that property; even onto its own name it is refused.
    const PropertyNaming naming{PropertyNaming::Match::same_or_equal, false,
                                "Cannot rename property {!r} to {!r}: a property of that name exists."};
    def_remove_property(c, naming);
    def_rename_property(c, naming);
    def_set_clip(c);
    def_set_gradient(c);
    def_make_colormap(c);
    c.def("init_colormap", &init_colormap,
          "Build the colour maps of every property, in the order of `prop` (make_colormap of each).");
    def_set_current_property(c);
}

namespace {

// Runs the percentile kernel on `arr` when it holds T, reading the samples
// where they lie when they are contiguous in either order (the order of the
// samples does not matter), else through one C-ordered copy. False when `arr`
// holds another type.
template <class T>
bool native_percentiles(const py::array& arr, const std::vector<double>& pcts, std::vector<double>& values,
                        bool& found) {
    if (!holds_type<T>(arr)) return false;
    const bool contiguous = arr.flags() & (py::array::c_style | py::array::f_style);
    // held until the kernel returns, so the buffer outlives the released GIL
    const py::array held = contiguous ? arr : py::array(converted<T>(arr));
    const T* p = static_cast<const T*>(held.data());
    const size_t n = static_cast<size_t>(held.size());
    found = without_gil([&] { return percentiles::percentiles(p, n, pcts.data(), pcts.size(), values.data()); });
    return true;
}

// native_percentiles for the first of the element types `arr` holds; false
// when it holds none of them.
template <class... T>
bool native_percentiles_of(const py::array& arr, const std::vector<double>& pcts, std::vector<double>& values,
                           bool& found) {
    return (native_percentiles<T>(arr, pcts, values, found) || ...);
}

// numpy's linear percentile of the whole array at each per cent, one numpy
// float64 each, the same on every numpy version: the difference of the two
// samples around the rank in their own type, the interpolation in float64
// (numpy 1's arithmetic; numpy 2 interpolates float32 samples in float32 and
// gives float32); NaN when the array holds a NaN. Float and integer arrays
// go through the native selection, which computes just that; anything else
// (bool, float16, empty, ...) goes to numpy, its value made a float64.
py::list percentiles(const Globals& g, py::object array, const std::vector<double>& pcts) {
    py::object np = g["np"];
    py::list out;
    if (py::isinstance<py::array>(array) && py::reinterpret_borrow<py::array>(array).size() > 0) {
        const auto arr = py::reinterpret_borrow<py::array>(array);
        std::vector<double> values(pcts.size());
        bool found = false;
        const bool native = native_percentiles_of<float, double, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                                                  std::int32_t, std::uint32_t, std::int64_t, std::uint64_t>(
            arr, pcts, values, found);
        if (native) {
            // not found: a NaN among the samples, and numpy answers NaN of their type
            for (double v : values) out.append(np.attr("float64")(found ? v : std::nan("")));
            return out;
        }
    }
    for (double pct : pcts) {
        py::object value = np.attr("percentile")(array, py::int_(static_cast<long>(pct)));
        if (py::isinstance(value, np.attr("floating"))) value = np.attr("float64")(value);
        out.append(value);
    }
    return out;
}

}  // namespace

void calc_prop_percentile(const Globals& g, py::object self) {
    log_info(g, "Calculating property percentiles...");
    const std::vector<double> pcts = {0, 10, 50, 90, 100};
    py::object key = self.attr("prop_array_key");
    py::object prop = self.attr("prop");
    for (py::handle name : py::list(prop)) {
        py::object record = prop[name];
        record["arrayPercentiles"] = percentiles(g, record[key], pcts);
    }
}

void add_percentiles(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("calc_prop_percentile", bind_front(&calc_prop_percentile, g),
          "Fill \"arrayPercentiles\" of every property: its 0, 10, 50, 90 and 100 percentiles.\n"
          "\n"
          "Taken over all samples of the property's 3D array by numpy's linear method; each value a numpy\n"
          "float64, the same on every numpy version: the two samples around the rank, their difference in\n"
          "the samples' type, the interpolation in float64 (NaN when the samples hold a NaN).\n"
          "Logs one info line first.");
}

}  // namespace korvo::cube
