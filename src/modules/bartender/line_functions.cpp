// The per-inline functions `cube_prop_line` and `mask_line`.
//
// joblib's default backend pickles every job: each is a module function,
// which pickles by reference to its name, so a worker process finds it by
// importing this module. The native kernels do the work.
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "bartender.hpp"
#include "bind/arrays.hpp"
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/gil.hpp"
#include "bind/module_functions.hpp"
#include "kernels/surfaces.hpp"

namespace korvo::bartender {

using namespace korvo::bind;

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Only TypeError and ValueError from the conversion are recast, as a TypeError naming `what`. The
// result is C-contiguous float64.
Doubles as_doubles(py::handle values, const std::string& what) {
    try {
        return converted<double, py::array::c_style | py::array::forcecast>(values);
    } catch (py::error_already_set& e) {
        // values that are no numbers; any other failure (no memory) is the interpreter's own
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
        raise_fmt(PyExc_TypeError, "{} must hold numbers", what);
    }
}

// Any dtype: as_doubles converts what it can (numeric text and objects
// included) and refuses the rest.
constexpr const char* kAnyKind = nullptr;

// The first `ndp` sample depths of `DP` as float64.
Doubles sample_depths(py::handle DP, py::ssize_t ndp) {
    // DP must be 1D of any numeric-convertible kind. A DP longer than ndp is accepted and
    // converted whole.
    py::array dp = numeric_array(DP, {kAnyKind, 1}, {nullptr, "DP must be a 1D array of depths"});
    // A DP shorter than ndp raises an IndexError worded like numpy's, with the size quoted as the
    // index.
    if (dp.shape(0) < ndp) {
        raise_fmt(PyExc_IndexError, "index {} is out of bounds for axis 0 with size {}", dp.shape(0), dp.shape(0));
    }
    return as_doubles(dp, "DP");
}

// Row `i` (first `nxl` values, float64) of every 2D grid of `grids`.
class InlineRows {
public:
    // Each grid's error label carries its position, such as depth_arrays[1], taken from how many
    // grids were already kept.
    InlineRows(py::handle grids, py::handle i, py::ssize_t nxl, const char* what) {
        const py::ssize_t index = index_value(i, "i");
        require_sequence(grids, what, "2D grids");
        for (py::handle grid : py::iter(grids))
            add(grid, index, nxl, what + ("[" + std::to_string(keep_.size()) + "]"));
    }
    // The single-grid form takes an index that is already converted, as mask_line passes it.
    InlineRows(py::handle grid, py::ssize_t index, py::ssize_t nxl, const std::string& what) {
        add(grid, index, nxl, what);
    }
    const std::vector<const double*>& rows() const { return rows_; }

private:
    void add(py::handle grid, py::ssize_t index, py::ssize_t nxl, const std::string& what) {
        py::array a =
            numeric_array(grid, {kAnyKind, 2}, {nullptr, "{2} must be a 2D grid, got {1.ndim} dimensions"}, what);
        const py::ssize_t nrow = a.shape(0), ncol = a.shape(1);
        // Negative indexes count from the end as in numpy. With 5 rows, -1 selects row 4 and -6
        // raises.
        if (index < -nrow || index >= nrow) {
            raise_fmt(PyExc_IndexError, "index {} is out of bounds for axis 0 with size {}", index, nrow);
        }
        // Only the column count is checked against nxl. A wider grid is cut to its first nxl
        // columns.
        if (nxl > ncol) {
            raise_fmt(PyExc_IndexError, "index {} is out of bounds for axis 1 with size {}", ncol, ncol);
        }
        const py::ssize_t row = index < 0 ? index + nrow : index;
        // keep_ owns each converted row, so the pointers in rows_ stay valid as long as this
        // object lives. Moving an array handle when the vector grows does not move its buffer.
        keep_.push_back(as_doubles(a[py::make_tuple(row, py::slice(0, nxl, 1))], what));
        rows_.push_back(keep_.back().data());
    }
    std::vector<Doubles> keep_;
    std::vector<const double*> rows_;
};

}  // namespace

py::object cube_prop_line(const Globals& g, py::object i, py::object NXL, py::object NDP, py::object DP,
                          py::object depth_arrays, py::object prop_arrays) {
    // Both counts are checked before any array, so a bad NXL or NDP fails first.
    const py::ssize_t nxl = whole_count(NXL, "NXL"), ndp = whole_count(NDP, "NDP");
    Doubles dp = sample_depths(DP, ndp);
    InlineRows depths(depth_arrays, i, nxl, "depth_arrays"), props(prop_arrays, i, nxl, "prop_arrays");
    // The two lists must pair up grid for grid, with at least two pairs. The message quotes both
    // lengths.
    if (depths.rows().size() != props.rows().size() || depths.rows().size() < 2) {
        raise_fmt(PyExc_ValueError,
                  "depth_arrays and prop_arrays must hold the same number of grids, at least two ({} and {})",
                  depths.rows().size(), props.rows().size());
    }
    // The output is allocated while the GIL is held. The kernel then runs without the GIL on raw
    // pointers, which dp, depths and props keep alive.
    py::array_t<double> array2d({nxl, ndp});
    without_gil([&] { surfaces::prop_line(nxl, ndp, dp.data(), depths.rows(), props.rows(), array2d.mutable_data()); });
    // Logs only after the kernel returns, with i as the caller passed it.
    log_info(g, "Done IL = {}", i);
    return array2d;
}

py::object mask_line(const Globals& g, py::object i, py::object NXL, py::object NDP, py::object DP,
                     py::object depth_array) {
    const py::ssize_t nxl = whole_count(NXL, "NXL"), ndp = whole_count(NDP, "NDP");
    Doubles dp = sample_depths(DP, ndp);
    // Here i is converted before the grid is checked.
    InlineRows surface(depth_array, index_value(i, "i"), nxl, "depth_array");
    py::array_t<double> array2d({nxl, ndp});
    // Only the single surface's row is passed to the kernel.
    without_gil([&] { surfaces::mask_line(nxl, ndp, dp.data(), surface.rows()[0], array2d.mutable_data()); });
    log_info(g, "Done IL = {}", i);
    return array2d;
}

// Both functions are stored as module globals under the names used to find them; renaming either
// changes what those lookups find.
void add_line_functions(const Globals& g) {
    g.set("cube_prop_line",
          module_function(g, "cube_prop_line", bind_front(&cube_prop_line, g), py::arg("i"), py::arg("NXL"),
                          py::arg("NDP"), py::arg("DP"), py::arg("depth_arrays"), py::arg("prop_arrays"),
                          "cube_prop_line(i, NXL, NDP, DP, depth_arrays, prop_arrays)\n\n"
                          "Property of inline i, shape (NXL, NDP), interpolated in depth between the widened, "
                          "sorted lists of\nsurface depth grids and property grids."));
    g.set("mask_line", module_function(g, "mask_line", bind_front(&mask_line, g), py::arg("i"), py::arg("NXL"),
                                       py::arg("NDP"), py::arg("DP"), py::arg("depth_array"),
                                       "mask_line(i, NXL, NDP, DP, depth_array)\n\n"
                                       "Mask of inline i, shape (NXL, NDP): 1 from the first sample below the "
                                       "surface depth down."));
}

}  // namespace korvo::bartender
