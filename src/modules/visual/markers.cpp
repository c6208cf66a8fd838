// Construction, the picking-protocol properties and the partial updates of
// the markers. The per-marker record is the library's own (`_data`); it is
// read back here and never shadowed.
#include <pybind11/numpy.h>

#include <string>
#include <utility>

#include "bind/arrays.hpp"
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "visual.hpp"

namespace korvo::visual {

namespace py = pybind11;
using namespace korvo::bind;

namespace {

// The marker symbol, read through what the library has: one symbol for all
// markers (`_symbol`, None until one is set), or a symbol per marker
// (`symbol`, their names). Without `_symbol`, the first marker's symbol
// stands for all, and markers emptied keep the last symbol set
// (`_kept_symbol`), so that markers given again take it, as the library
// with one symbol keeps it.
bool symbol_per_marker(py::handle self) { return !has_attr(self, "_symbol"); }  // other failures raise

py::object current_symbol(py::handle self) {
    if (!symbol_per_marker(self)) return self.attr("_symbol");
    py::object data = self.attr("_data");
    if (data.is_none() || py::len(data) == 0) {
        if (has_attr(self, "_kept_symbol")) return self.attr("_kept_symbol");
        return py::none();
    }
    return self.attr("symbol").attr("__getitem__")(0);
}

// Notes `symbol` as the one markers emptied keep (see current_symbol).
void keep_symbol(py::handle self, py::handle symbol) {
    if (!symbol.is_none() && has_attr(self, "_kept_symbol")) self.attr("_kept_symbol") = symbol;
}

// The symbol names the library takes: `marker_types` of its markers module,
// or the visual's `symbols` where it keeps a symbol per marker.
py::tuple symbol_names(py::handle self) {
    if (symbol_per_marker(self)) return py::tuple(self.attr("symbols"));
    return py::tuple(py::module_::import("vispy.visuals.markers").attr("marker_types"));
}

// TypeError unless `pos` is a numpy array (the library's set_data takes positions so).
void require_position_array(py::handle pos) {
    if (!py::isinstance<py::array>(pos)) raise_fmt(PyExc_TypeError, "pos must be a numpy array of positions, not {!r}", pos);
}

// The edge and face colours as the library's ColorArray makes them: rows of
// float32 RGBA, one for all markers or one per marker.
struct Rgba {
    py::array edge, face;
};

// Every value `set_markers` hands on is checked against the library's rules
// first: the library changes its symbol before it validates it and fills
// its marker record field by field, so a value it refuses half-way would
// leave the markers half-changed. The colours are converted to check them;
// the converted ones are returned, so that they are not converted again.
Rgba check_marker_values(py::handle self, py::handle pos, py::handle symbol, py::handle size, py::handle widths, py::handle edge_color,
                         py::handle face_color) {
    py::ssize_t n = -1;  // no new positions: the record keeps its own
    if (!pos.is_none()) {
        require_position_array(pos);
        n = numeric_array(pos, position_rows,
                          {"pos must hold numbers, not {1.dtype}", "pos must hold 2 or 3 columns, not shape {1.shape}"})
                .shape(0);
    }
    if (!symbol.is_none()) {
        py::tuple kinds = symbol_names(self);
        if (!py::isinstance<py::str>(symbol) || !kinds.contains(symbol)) {
            raise_fmt(PyExc_ValueError, "symbol must be one of {}, not {!r}", kinds, symbol);
        }
    }
    auto fits = [&](py::ssize_t rows, const char* what) {
        if (n < 0 || rows == 1 || rows == n) return;
        raise_fmt(PyExc_ValueError, "{} holds {} values for {} markers", what, rows, n);
    };
    // Numbers (TypeError `not_numbers` otherwise), one for all markers or one per marker.
    auto per_marker = [&](py::handle values, const char* what, const char* not_numbers) {
        py::array a = numeric_array(values, {"biuf"}, {not_numbers}, what);
        if (a.ndim() > 1) raise_fmt(PyExc_ValueError, "{} must be one number or one per marker", what);
        fits(a.ndim() == 0 ? 1 : a.shape(0), what);
    };
    per_marker(size, "size", "size must hold numbers, not {0!r}");
    // A width per marker comes here as an array of at least one dimension.
    if (!widths.is_none()) per_marker(widths, "edge_width", "edge_width must hold numbers");
    Rgba rgba{colour_array(edge_color, "edge_color").attr("rgba"), colour_array(face_color, "face_color").attr("rgba")};
    fits(rgba.edge.shape(0), "edge_color");
    fits(rgba.face.shape(0), "face_color");
    return rgba;
}

// Hands a full set of marker values to the library's set_data. The library
// takes one edge width for all markers; a width per marker (an array) is
// written into the marker record after it, unless all are equal. Colours per
// marker, converted once by the check, are written there too (set_data gets
// the first one, as it would convert every one again). Without markers,
// colour arrays hold no colour, which the library refuses: any one colour
// stands for them.
void set_markers(const Globals& g, py::object self, py::object pos, py::object symbol, py::object size,
                 py::object edge_width, py::object edge_color, py::object face_color) {
    if (py::len(pos) == 0) {
        for (py::object* colour : {&edge_color, &face_color}) {
            if (py::isinstance<py::array>(*colour) && py::reinterpret_borrow<py::array>(*colour).size() == 0) {
                *colour = py::make_tuple(0, 0, 0, 0);
            }
        }
    }
    py::object widths = py::none();
    // A zero-dimensional array is one width for all, as the library takes it.
    const bool per_marker =
        py::isinstance<py::array>(edge_width) && py::reinterpret_borrow<py::array>(edge_width).ndim() > 0;
    if (per_marker && py::len(edge_width) > 0) {
        py::object first = edge_width[py::int_(0)];
        if (!py::bool_(g["np"].attr("all")(edge_width.attr("__eq__")(first)))) widths = edge_width;
        edge_width = first;
    } else if (per_marker) {
        edge_width = py::float_(0.0);  // no marker to take it
    } else if (!is_real(edge_width) && !py::isinstance<py::array>(edge_width)) {
        raise_fmt(PyExc_TypeError, "edge_width must hold numbers, not {!r}", edge_width);
    }
    const Rgba rgba = check_marker_values(self, pos, symbol, size, widths, edge_color, face_color);
    auto one = [](const py::array& colours) -> py::object { return colours.attr("__getitem__")(0); };
    py::dict values;
    values["pos"] = pos, values["size"] = size, values["edge_width"] = edge_width;
    values["edge_color"] = one(rgba.edge), values["face_color"] = one(rgba.face);
    const bool per_marker_symbol = symbol_per_marker(self);
    if (!symbol.is_none() || !per_marker_symbol) values["symbol"] = symbol;
    self.attr("set_data")(**values);
    keep_symbol(self, symbol);
    py::object data = self.attr("_data");
    bool written = false;
    auto write_per_marker = [&](const char* field, const py::array& colours) {
        if (colours.shape(0) > 1) data[field] = colours, written = true;
    };
    write_per_marker("a_fg_color", rgba.edge);
    write_per_marker("a_bg_color", rgba.face);
    if (!widths.is_none()) data["a_edgewidth"] = widths, written = true;
    // set_data uploads the record once a symbol is set (always where the
    // symbol is per marker); a later upload replaces its own before the next draw.
    if (written && (per_marker_symbol || !self.attr("_symbol").is_none())) self.attr("_vbo").attr("set_data")(data);
}

}  // namespace

void init_markers(const Globals& g, py::object self, py::kwargs kwargs) {
    g["super"](g["Markers"], self).attr("__init__")();
    self.attr("antialias") = 0;
    self.attr("set_data")(**kwargs);
    self.attr("set_gl_state")(py::arg("depth_test") = true);
    self.attr("interactive") = true;
    // The library's visual refuses new attributes while frozen.
    self.attr("unfreeze")();
    self.attr("_queryable_in_3d") = true;
    self.attr("_host_dob") = py::none();
    py::object symbol = py::none();
    if (kwargs.contains("symbol")) symbol = kwargs["symbol"];
    self.attr("_kept_symbol") = symbol;
    self.attr("freeze")();
}

// Every value not given is the markers' own: positions and symbol whole;
// size, edge width and colours per marker while the number of markers
// stays, else (new positions of another count) the first marker's value
// for every marker.
void easy_update(const Globals& g, py::object self, py::object pos, py::object symbol, py::object size,
                 py::object edge_width, py::object edge_color, py::object face_color) {
    py::object data;
    auto current = [&]() -> py::object {
        if (!data) data = self.attr("_data");
        return data;
    };
    if (pos.is_none()) {
        pos = current()["a_position"];
    } else {
        require_position_array(pos);
    }
    if (symbol.is_none()) symbol = current_symbol(self);
    if (size.is_none() || edge_width.is_none() || edge_color.is_none() || face_color.is_none()) {
        py::object record = current();
        const bool whole = py::len(pos) == py::len(record);
        auto own = [&](const char* field) -> py::object {
            py::object values = record[field];
            return whole ? values : values[py::int_(0)];
        };
        if (size.is_none()) size = own("a_size");
        if (edge_width.is_none()) edge_width = own("a_edgewidth");
        if (edge_color.is_none()) edge_color = own("a_fg_color");
        if (face_color.is_none()) face_color = own("a_bg_color");
    }
    set_markers(g, self, pos, symbol, size, edge_width, edge_color, face_color);
}

// Keeps the markers that `selection` picks (a flag per marker, or marker
// indexes), each with its own position, size, edge width and colours, in
// their order: what a point set's crop or clip keeps of its vertexes.
void select_markers(const Globals& g, py::object self, py::object selection) {
    py::object rows = self.attr("_data")[selection];
    set_markers(g, self, rows["a_position"], current_symbol(self), rows["a_size"], rows["a_edgewidth"],
                rows["a_fg_color"], rows["a_bg_color"]);
}

void add_markers(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("__init__", bind_front(&init_markers, g),
          "Makes markers from the keywords of the library's set_data (pos, symbol, size, face_color, ...).\n\n"
          "Positional arguments are refused. The markers are queryable in 3D and have no host_dob until\n"
          "their point set sets it.");
    c.stored_property("queryable_in_3d", "_queryable_in_3d",
                      "Whether the host's 3D viewer hands clicks on the markers to query_in_3d; stored as given.");
    c.stored_property("host_dob", "_host_dob",
                      "The point set that owns the markers and reports their picks; stored as given.");
    c.def("easy_update", bind_front(&easy_update, g), py::arg("pos") = py::none(), py::arg("symbol") = py::none(),
          py::arg("size") = py::none(), py::arg("edge_width") = py::none(), py::arg("edge_color") = py::none(),
          py::arg("face_color") = py::none(),
          "Changes the marker values given and keeps the others; returns nothing.\n\n"
          "pos: positions, n x 3 (or n x 2 in a 2D viewer); symbol: one of vispy's marker symbols; size,\n"
          "edge_width: one number or one per marker; edge_color, face_color: one colour or one per\n"
          "marker. A value not given is the markers' own: per marker while their number stays, else\n"
          "the first marker's for all. A value the library would refuse raises TypeError or ValueError\n"
          "before anything changes.");
    c.def("select_markers", bind_front(&select_markers, g), py::arg("selection"),
          "Keeps the markers `selection` picks (a flag per marker, or marker indexes), in that order.\n\n"
          "Each kept marker keeps its own position, size, edge width and colours.");
}

}  // namespace korvo::visual
