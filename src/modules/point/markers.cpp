// Marker style and the marker visuals of the point set, one per viewer.
#include <pybind11/numpy.h>

#include <string>

#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/viewer_makers.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

namespace {

// The current property's colour per vertex, by its colour map.
py::object property_colours(py::object self) {
    // Raises KeyError when current_property names no property, as with the None a new set starts
    // with.
    py::object record = self.attr("prop")[self.attr("current_property")];
    py::object array = record[self.attr("prop_array_key")];
    // The colour map turns the whole value array into colours in float mode, one per vertex, in
    // vertex order.
    return record["colormap"].attr("map")(array, py::arg("mode") = "float");
}

// A numpy array of position_rows' shape, of any dtype: what the graphics
// library takes as positions without a conversion of its own.
bool is_position_array(py::handle pos) {
    // Only a numpy array passes, so None or a list of rows is refused even when its rows would fit
    // position_rows.
    return py::isinstance<py::array>(pos) && keeps_shape(py::reinterpret_borrow<py::array>(pos), position_rows);
}

// Hands the keywords to easy_update of every visual of a viewer record.
void update_visuals(py::object visuals, const py::kwargs& kwargs) {
    // Every visual gets the same keywords in the record's order; a failure stops the loop with the
    // earlier visuals already updated.
    for (py::handle visual : values_of(visuals)) visual.attr("easy_update")(**kwargs);
}

}  // namespace

py::tuple prepare_atom_style(py::object self) {
    py::object style = self.attr("atom_style");
    py::object symbol = style["symbol"], size = style["size"], coloring = style["coloring"];
    py::object edge_width = style["edge_width"];
    auto rgba = unpack(style["face_color"], 4);
    py::object opacity = style["opacity"];
    py::object colour;
    // Python equality, so 1.0 or True also pick the single colour. For face_color (255, 128, 0, x)
    // and opacity 255 the colour is [1.0, 0.502, 0.0, 1.0]: the fourth face_color value is
    // unpacked but opacity takes its place.
    if (compare(coloring, py::int_(1), Py_EQ)) {
        const py::float_ scale(255.0);
        py::list one;
        for (int i = 0; i < 3; ++i) one.append(rgba[i] / scale);
        one.append(opacity / scale);
        colour = one;
    } else {
        colour = property_colours(self);
    }
    // The order (symbol, size, colour, edge width) is what update_style_vs and make_markers unpack
    // by position.
    return py::make_tuple(symbol, size, colour, edge_width);
}

void update_style_vs(py::object self) {
    auto style = unpack(self.attr("prepare_atom_style")(), 4);
    for (const char* update : {"update_vs2d", "update_vs3d"}) {
        // Both viewers get the same four values; edge colour is left as it is.
        self.attr(update)(py::arg("symbol") = style[0], py::arg("size") = style[1], py::arg("face_color") = style[2],
                          py::arg("edge_width") = style[3]);
    }
}

py::tuple get_tuple_atom(py::object atom_style) {
    require_record(atom_style, "atom_style", "an atom style");
    py::object size = atom_style["size"], symbol = atom_style["symbol"], coloring = atom_style["coloring"];
    // Reads "colorRGB" as three values, unlike prepare_atom_style, which uses the four-value
    // "face_color"; the tuple order also differs from prepare_atom_style's.
    auto rgb = unpack(atom_style["colorRGB"], 3);
    py::object opacity = atom_style["opacity"];
    return py::make_tuple(size, symbol, coloring, rgb[0], rgb[1], rgb[2], opacity);
}

void update_plots_by_prop(py::object self, py::object vs2d, py::object vs3d) {
    // The lookups run whatever the flags say.
    py::object record = self.attr("prop")[self.attr("current_property")];
    py::object array = record[self.attr("prop_array_key")];
    py::object colormap = record["colormap"];
    const bool in_2d = py::bool_(vs2d), in_3d = py::bool_(vs3d);
    if (!in_2d && !in_3d) return;
    // The colours are computed once and used for both faces and edges in each chosen viewer.
    py::object colour = colormap.attr("map")(array, py::arg("mode") = "float");
    if (in_2d) self.attr("update_vs2d")(py::arg("face_color") = colour, py::arg("edge_color") = colour);
    if (in_3d) self.attr("update_vs3d")(py::arg("face_color") = colour, py::arg("edge_color") = colour);
}

void update_vs2d(py::object self, py::kwargs kwargs) { update_visuals(self.attr("vs2d"), kwargs); }

void update_vs3d(py::object self, py::kwargs kwargs) { update_visuals(self.attr("vs3d"), kwargs); }

py::object make_markers(const Globals& g, py::object self, py::object dim) {
    py::object pos;
    bool queryable = false;
    // Python equality, so 3.0 also selects the 3D branch.
    if (compare(dim, py::int_(3), Py_EQ)) {
        pos = self.attr("vertexes")["xyz"];
        queryable = true;
        // The graphics library takes no positions (None) as markers
        // without data, which every later move or crop trips over;
        // refuse them as it refuses positions that are no n x 2 or n x 3 array.
        if (!is_position_array(pos)) {
            raise_fmt(PyExc_AssertionError,
                      "The point set has no vertexes to show: \"xyz\" must be an n x 3 array, not {!r}", pos);
        }
        // The row check runs after the array check, so an array of the wrong shape raises
        // AssertionError and not vertex_rows' error.
        vertex_rows(pos);
    } else if (compare(dim, py::int_(2), Py_EQ)) {
        py::object xyz = self.attr("vertexes")["xyz"];
        vertex_rows(xyz);
        // The 2D branch has no array check of its own: it relies on vertex_rows and takes the X, Y
        // columns.
        pos = xy_columns(xyz);
    } else {
        // Only logs: pos stays unset and the check below raises.
        log_error(g, "Unknown dimension");
    }
    // The style is prepared before pos is checked, so a missing current property raises KeyError
    // even for an unknown dimension.
    auto style = unpack(self.attr("prepare_atom_style")(), 4);
    if (!pos) raise(PyExc_UnboundLocalError, "local variable 'pos' referenced before assignment");
    py::object markers = g["Markers"](py::arg("pos") = pos, py::arg("symbol") = style[0], py::arg("size") = style[1],
                                      py::arg("face_color") = style[2], py::arg("edge_width") = style[3]);
    // True only for the 3D branch.
    markers.attr("queryable_in_3d") = py::bool_(queryable);
    // Links the visual back to this point set.
    markers.attr("host_dob") = self;
    return markers;
}

void add_markers(ClassBuilder& c) {
    c.def("prepare_atom_style", &prepare_atom_style,
          "The marker settings of the atom style: (symbol, size, face colour, edge width).\n"
          "\n"
          "The face colour is one RGBA of 0-1 floats (from \"face_color\" and \"opacity\") when \"coloring\" is 1,\n"
          "else one colour per vertex from the current property's colour map (KeyError when there is none).");
    c.def("update_style_vs", &update_style_vs,
          "Restyle every 2D and 3D visual from the atom style (prepare_atom_style()).");
    c.def_static("get_tuple_atom", &get_tuple_atom, py::arg("atom_style"),
                 "The atom style record as a tuple: (size, symbol, coloring, r, g, b, opacity).");
    c.def("update_plots_by_prop", &update_plots_by_prop, py::arg("vs2d") = true, py::arg("vs3d") = true,
          "Recolour faces and edges of the visuals by the current property's colour map.\n"
          "\n"
          "vs2d, vs3d: whether the 2D and the 3D visuals follow. Raises KeyError when there is no current\n"
          "property.");
    c.def("update_vs2d", &update_vs2d, "Hand the keywords (pos, face_color, ...) to easy_update of every 2D visual.");
    c.def("update_vs3d", &update_vs3d, "Hand the keywords (pos, face_color, ...) to easy_update of every 3D visual.");
    c.def("make_markers", bind_front(&make_markers, c.globals()), py::arg("dim") = 3,
          "A new marker visual of the vertexes, styled by the atom style.\n"
          "\n"
          "dim: 3 for a 3D visual at (X, Y, Z), queryable, whose picks report to this set; 2 for a 2D visual at\n"
          "(X, Y). Raises AssertionError when a 3D visual's vertexes are no numpy array of 2 or 3 columns (none,\n"
          "a list), TypeError or ValueError for vertexes that are not rows of (X, Y, Z) numbers,\n"
          "UnboundLocalError for another dimension (after logging \"Unknown dimension\"), KeyError when the\n"
          "atom style colours by property and there is no current property.");
    def_viewer_makers(c, "make_markers", "marker");
}

}  // namespace korvo::point
