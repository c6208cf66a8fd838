// The point set's frame: construction, the vertex record with its change
// stamps, the axes, survey and cross-plot pair, the range and the atom style.
#include "bind/change_stamps.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/store_ops.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

// __init__ after the name: every attribute an empty point set holds.
void init_point(const Globals& g, py::object self) {
    // The record starts with its "xyz" entry and change stamps set up by init_stamped;
    // set_vertexes later writes to that same entry through set_stamped.
    py::dict vertexes;
    init_stamped(g, vertexes, "xyz");
    self.attr("vertexes") = vertexes;
    self.attr("prop") = py::dict();
    self.attr("current_property") = py::none();
    self.attr("db_sqlite") = py::none();
    self.attr("xplot_prop") = py::none();
    self.attr("vs2d") = py::dict();
    self.attr("vs3d") = py::dict();
    self.attr("atom_style") = py::none();
    self.attr("survey") = py::none();
    self.attr("axes") = py::none();
    self.attr("xyz_range") = py::none();
    // Called with no arguments it stores a deep copy of the default style and, update_plots being
    // false, restyles nothing, so it can run while vs2d and vs3d are still empty; it replaces the
    // None set just above.
    self.attr("set_atom_style")();
    self.attr("style_pages") = g.list({"GraphicsPage", "DataInfoPage"});
}

// Reads shape[0] straight off whatever "xyz" holds: a 5 x 3 array gives 5, and anything without a
// shape fails with the lookup's own error.
py::object n_vertexes(py::object self) { return self.attr("vertexes")["xyz"].attr("shape")[py::int_(0)]; }

void set_vertexes(const Globals& g, py::object self, py::object vertexes, py::object save) {
    // None builds them from the axis properties, so set_axes and those properties must come first;
    // whatever is given is stored as it is, with no copy or check here.
    if (vertexes.is_none()) vertexes = self.attr("make_vertexes")();
    set_stamped(g, self.attr("vertexes"), "xyz", vertexes, save);
}

py::object get_vertexes(py::object self) { return self.attr("vertexes")["xyz"]; }

py::object make_vertexes(const Globals& g, py::object self) {
    // Exactly three axis names are required; for axes ("X", "Y", "Z") each name's values under
    // prop_array_key become one column.
    auto names = unpack(self.attr("axes"), 3);
    py::object prop = self.attr("prop"), key = self.attr("prop_array_key");
    py::tuple columns(3);
    for (size_t i = 0; i < 3; ++i) columns[i] = prop[names[i]][key];
    py::object np = g["np"];
    // Stacking along axis 1 turns three length-n columns into n rows of (X, Y, Z); copy=False lets
    // astype return the stack itself when it is already float32.
    return np.attr("stack")(columns, py::arg("axis") = 1).attr("astype")("float32", py::arg("copy") = false);
}

void set_axes(const Globals& g, py::object self, py::object xyz_names) {
    // Names given here are stored unchecked; make_vertexes is where a wrong count or an unknown
    // name shows.
    self.attr("axes") = xyz_names.is_none() ? g["COORDINATE_PROPERTY_NAMES"] : xyz_names;
}

void set_survey(py::object self, py::object survey) { self.attr("survey") = survey; }

void set_xplot_prop(py::object self, py::object px_name, py::object py_name) {
    // Stored as a tuple without checking that either name is a property.
    self.attr("xplot_prop") = py::make_tuple(px_name, py_name);
}

py::object make_xyz_range(const Globals& g, py::object self) {
    py::object np = g["np"], xyz = self.attr("vertexes")["xyz"];
    // numpy would take None for a 0-d object array and give a range of Nones
    if (xyz.is_none()) raise(PyExc_TypeError, "The point set has no vertexes to take a range of");
    // The native pass returns None for arrays it does not handle, and those go to numpy below.
    py::object range = native_xyz_range(xyz);
    if (!range.is_none()) return range;
    py::object lo = np.attr("amin")(xyz, py::arg("axis") = 0);  // first: its error is the one raised
    py::object hi = np.attr("amax")(xyz, py::arg("axis") = 0);
    // Rows (0, 1, 2) and (3, -1, 5) give [[0, -1, 2], [3, 1, 5]]: minima on top, maxima below.
    return np.attr("vstack")(py::make_tuple(lo, hi));
}

void set_xyz_range(py::object self, py::object xyz_range) {
    // Only None recomputes; a given range is stored without being checked against the vertexes.
    self.attr("xyz_range") = xyz_range.is_none() ? self.attr("make_xyz_range")() : xyz_range;
}

void set_atom_style(const Globals& g, py::object self, py::object atom_style, py::object update_plots) {
    // A deep copy, so editing this set's style never reaches the shared default or another set
    // built from it.
    if (atom_style.is_none()) atom_style = g["copy"].attr("deepcopy")(g["ATOM_STYLE"]);
    self.attr("atom_style") = atom_style;
    // Any truthy value restyles every existing 2D and 3D visual from the new style.
    if (py::bool_(update_plots)) self.attr("update_style_vs")();
}

void add_frame(ClassBuilder& c) {
    const Globals g = c.globals();
    def_named_init(c, "Make an empty point set named `name`: no vertexes, no properties, the default atom style.",
                   bind_front(&init_point, g));
    c.property_readonly("n_vertexes", &n_vertexes,
                        "Number of vertexes (rows of \"xyz\"); AttributeError before any are set.");
    c.def("set_vertexes", bind_front(&set_vertexes, g), py::arg("vertexes") = py::none(), py::arg("save") = true,
          "Store the vertexes, an n x 3 array of (X, Y, Z) rows, kept as given (no copy), and stamp the change.\n"
          "\n"
          "vertexes: None builds them from the three axis properties (make_vertexes()).\n"
          "save: True when the vertexes must still be written to the store (last-saved time before the\n"
          "last-modified time), False when they count as saved.");
    c.def("get_vertexes", &get_vertexes,
          "The vertex array \"xyz\" itself (n x 3, rows (X, Y, Z)), or None before any is set.");
    c.def("make_vertexes", bind_front(&make_vertexes, g),
          "A new n x 3 float32 array of the three axis properties (`axes`: X, Y, Z names) as columns.\n"
          "\n"
          "Raises TypeError or ValueError when `axes` is not three names, KeyError when one is not a property,\n"
          "ValueError when their lengths differ.");
    c.def("set_axes", bind_front(&set_axes, g), py::arg("xyz_names") = py::none(),
          "Name the properties that hold X, Y and Z (`xyz_names`, three names); None takes the host's\n"
          "coordinate names.");
    c.def("set_survey", &set_survey, py::arg("survey"), "Store the survey object the vertexes' line numbers refer to.");
    c.def("set_xplot_prop", &set_xplot_prop, py::arg("px_name"), py::arg("py_name"),
          "Store the cross-plot pair (`px_name`, `py_name`): the properties on the X and the Y axis.");
    c.def("make_xyz_range", bind_front(&make_xyz_range, g),
          "A new 2 x 3 array of the vertexes' range: row 0 the minima, row 1 the maxima of X, Y, Z.\n"
          "\n"
          "Raises TypeError when there are no vertexes, ValueError when there are no rows.");
    c.def("set_xyz_range", &set_xyz_range, py::arg("xyz_range") = py::none(),
          "Store `xyz_range` as given; None computes it from the vertexes (make_xyz_range()).");
    c.def("set_atom_style", bind_front(&set_atom_style, g), py::arg("atom_style") = py::none(),
          py::arg("update_plots") = false,
          "Store the marker style record `atom_style` as given; None stores a copy of the default.\n"
          "\n"
          "update_plots: when true, restyle the existing visuals afterwards (update_style_vs()).");
}

}  // namespace korvo::point
