// The Z grid: construction, the sign rule with its change stamps, the depth
// flip, and the surface index record.
#include "bind/change_stamps.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "surface.hpp"

namespace korvo::surface {

using namespace korvo::bind;

// Calls the named transform method, such as "scale" or "translate", with arg on the transform of
// each visual that values_of yields from vs3d, so drawn visuals follow a change made to the
// records.
void transform_visuals(py::handle self, const char* op, py::handle arg) {
    for (py::handle visual : values_of(self.attr("vs3d"))) visual.attr("transform").attr(op)(arg);
}

namespace {

// Depths are kept positive downwards. A grid with no positive value is taken
// as negative depths and turned; a grid of mixed signs cannot be told apart
// and is kept as given, so setting a grid twice never changes it again.
py::object apply_sign_rule(const Globals& g, py::object gridz) {
    py::object np = g["np"];
    const py::int_ zero(0);
    // No value below zero keeps the grid as given: an empty grid, an all-NaN grid, or depths
    // already positive or zero; NaN compares false both ways, so it never counts as either sign.
    if (!truth(np.attr("any")(rich_compare(gridz, zero, Py_LT)))) return gridz;
    // Mixed signs, e.g. [[-1, 2]], are kept unchanged with a warning.
    if (truth(np.attr("any")(rich_compare(gridz, zero, Py_GT)))) {
        log_warning(g, "Z has both positive and negative values.");
        return gridz;
    }
    // Only non-positive values reach here: [[-3, 0, -1]] becomes [[3, 0, 1]], and setting that
    // result again returns at the first test.
    return np.attr("negative")(gridz);
}

}  // namespace

void init_surface(const Globals& g, py::object self, py::object name, py::object gridz) {
    g["Tsurface"].attr("__init__")(self, name);
    py::dict record;
    // set_gridz writes into self.gridz, so the stamped record is made and kept first.
    init_stamped(g, record, "array");
    self.attr("gridz") = record;
    if (!gridz.is_none()) self.attr("set_gridz")(gridz);
    self.attr("style_pages") = g.list({"DataInfoPage"});
}

void set_gridz(const Globals& g, py::object self, py::object gridz, py::object save) {
    if (!gridz.is_none()) {
        try {
            gridz = apply_sign_rule(g, gridz);
        } catch (py::error_already_set& e) {
            // Only a TypeError from comparing with zero is re-raised with the grid shown; any
            // other error passes through unchanged.
            if (!e.matches(PyExc_TypeError)) throw;  // values numpy cannot compare with 0: no numbers
            raise_fmt(PyExc_TypeError, "gridz (a 2D grid of depths) must hold numbers, not {!r}", gridz);
        }
    }
    // None skips the sign rule and is stored as is, clearing the grid; save goes with it to the
    // change stamps.
    set_stamped(g, self.attr("gridz"), "array", gridz, save);
}

void flip_gridz(const Globals& g, py::object self) {
    py::object gridz = self.attr("gridz");
    // No sign rule here: flipping twice gives back the original grid, and the visuals get the
    // matching z mirror so they stay on the data.
    gridz["array"] = g["np"].attr("negative")(gridz["array"]);
    transform_visuals(self, "scale", py::make_tuple(1, 1, -1));
}

void add_grid(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("__init__", bind_front(&init_surface, g), py::arg("name") = py::none(), py::arg("gridz") = py::none(),
          "Makes a gridded surface named `name`; a 2D Z grid `gridz` is set as set_gridz sets it.");
    c.def("set_gridz", bind_front(&set_gridz, g), py::arg("gridz"), py::arg("save") = true,
          "Keeps the 2D Z grid `gridz` (node [i, j] at inline index i, crossline index j) as gridz[\"array\"].\n\n"
          "Depths are kept positive downwards: a grid with negative values and no positive one is negated;\n"
          "one of mixed signs is kept as given, with a warning. `save` true marks the grid as still to be\n"
          "saved, false as saved (the record's change stamps). None clears the grid.");
    c.def("flip_gridz", bind_front(&flip_gridz, g),
          "Negates every value of the Z grid and mirrors every 3D visual of the surface in z.");
}

void set_dict_sidx(py::object self, py::object dict_sidx, py::object domain) {
    // The domain is compared by equality, so any object equal to "LN" or "XY" selects its
    // attribute.
    if (compare(domain, py::str("LN"), Py_EQ)) {
        self.attr("dict_sidx_ln") = dict_sidx;
    } else if (compare(domain, py::str("XY"), Py_EQ)) {
        self.attr("dict_sidx_xy") = dict_sidx;
    } else {
        raise(PyExc_ValueError, "Unknown value");
    }
}

void add_index(ClassBuilder& c) {
    c.def("set_dict_sidx", &set_dict_sidx, py::arg("dict_sidx"), py::arg("domain") = "LN",
          "Keeps the surface index record `dict_sidx` as dict_sidx_ln (domain \"LN\", line numbers) or\n"
          "dict_sidx_xy (domain \"XY\", map coordinates); raises ValueError(\"Unknown value\") for another domain.\n\n"
          "The LN record gives the first and last inline and crossline (IL_FRST, IL_LAST, XL_FRST, XL_LAST),\n"
          "the number steps between grid nodes (IL_NCRT, XL_NCRT) and the node counts (IL_AMNT, XL_AMNT).");
}

}  // namespace korvo::surface
