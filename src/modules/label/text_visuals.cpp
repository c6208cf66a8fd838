// Text visuals of a label set, one per viewer, and how they follow the
// style, the vertexes and the point set's refreshes.
//
// The text visual sets its glyph scale transform (`_text_scale`) from the
// font size and the pixel scale at every draw, so the style's "scale" rides
// on that transform: a `TextScale` multiplies whatever scale it is given by
// the style's factors.
#include <vector>

#include "bind/arrays.hpp"
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/viewer_makers.hpp"
#include "label.hpp"

namespace korvo::label {

using namespace korvo::bind;

void init_text_scale(const Globals& g, py::object self, py::object factor) {
    // As numbers up front, converted as STTransform converts its own
    // scale (into a float array: "2" is 2.0), so a factor that is no
    // number fails here, not at every later draw of the viewer.
    py::object np = g["np"], numbers;
    try {
        py::object vec = g["as_vec4"](factor, py::arg("default") = py::make_tuple(1.0, 1.0, 1.0, 1.0));
        numbers = np.attr("empty")(vec.attr("shape"), py::arg("dtype") = np.attr("float64"));
        numbers[py::make_tuple(py::ellipsis())] = vec;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;  // no memory: the interpreter's own
        raise_fmt(e.matches(PyExc_TypeError) ? PyExc_TypeError : PyExc_ValueError,
                  "factor (a text scale) must be numbers, not {!r}", factor);
    }
    // None converts to NaN there; a scale that is no finite number draws nothing.
    if (!all_finite(numbers)) {
        raise_fmt(PyExc_ValueError, "factor (a text scale) must be finite numbers, not {!r}", factor);
    }
    self.attr("factor") = numbers[py::int_(0)];
    g["STTransform"].attr("__init__")(self);
}

py::object text_scale(const Globals& g, py::object self) { return g["STTransform"].attr("scale").attr("fget")(self); }

void set_text_scale(const Globals& g, py::object self, py::object scale) {
    py::object vec = g["as_vec4"](scale, py::arg("default") = py::make_tuple(1, 1, 1, 1));
    g["STTransform"].attr("scale").attr("fset")(self, vec * self.attr("factor"));
}

py::object make_text_scale_class(const Globals& g) {
    ClassBuilder c(g, "TextScale", py::make_tuple(g["STTransform"]),
                   "Scale of a text visual's glyphs: the scale the visual sets (font size, pixels) times "
                   "fixed factors (sx, sy, 1.0, 1.0).");
    c.def("__init__", bind_front(&init_text_scale, g), py::arg("factor") = py::make_tuple(1.0, 1.0, 1.0, 1.0),
          "A glyph scale that multiplies every scale set by `factor` (sx, sy, sz, sw).\n"
          "\n"
          "Raises ValueError when the factors are not finite numbers.");
    c.property("scale", bind_front(&text_scale, g), bind_front(&set_text_scale, g),
               "The glyph scale (sx, sy, sz, sw); a scale assigned is multiplied by the fixed factors.");
    return c.cls();
}

namespace {

// The first `k` columns of every row of "xyz" as a list of tuples.
py::list position_list(const Globals& g, py::object xyz, int k) {
    py::object columns = py::make_tuple(whole(), py::slice(0, k, 1));
    py::list rows = g["np"].attr("asarray")(xyz)[columns].attr("tolist")();
    py::list out;
    for (auto row : rows) out.append(py::tuple(py::reinterpret_borrow<py::object>(row)));
    return out;
}

// The text visual refuses an empty set of positions: with no vertex left
// there is nothing to show, so it is emptied instead.
void place_texts(py::object visual, py::object pos) {
    if (py::len(pos) == 0) {
        visual.attr("text") = py::list();
    } else {
        visual.attr("pos") = pos;
    }
}

// A style checked as the text visual's setters would take it, so that
// restyling never stops half-way through the visuals.
struct TextStyle {
    py::object color, size, angle, anchors, scale;
};

TextStyle checked_style(const Globals& g, const std::vector<py::object>& style) {
    py::module_::import("vispy.color").attr("ColorArray")(style[0]);  // the colour setter
    py::float_ size(style[1]);                                          // the font size setter
    py::object angle = g["np"].attr("asarray")(style[2]) * py::float_(1.0);  // the rotation setter
    py::object scale = g["TextScale"](style[4]);
    return {style[0], style[1], style[2], style[3], style[4]};
}

void restyle(const Globals& g, py::object visual, const TextStyle& s) {
    py::object text_scale = g["TextScale"](s.scale);
    visual.attr("color") = s.color;
    visual.attr("font_size") = s.size;
    visual.attr("rotation") = s.angle;
    visual.attr("anchors") = s.anchors;
    visual.attr("_text_scale") = text_scale;
}

// Positions and colours checked as the text visual's setters take them, before
// any visual holds them: positions of another shape would be kept and fail at
// every later draw, and a colour refused half-way would leave the visuals apart.
void check_text_update(const Globals& g, py::handle pos, py::handle face_color) {
    if (!pos.is_none()) {
        numeric_array(g["np"].attr("atleast_2d")(pos), position_rows,
                      {"pos (label positions) must hold numbers, not {1.dtype}",
                       "pos (label positions) must be rows of 2 or 3 numbers, not shape {1.shape}"});
    }
    if (!face_color.is_none()) colour_array(face_color, "face_color");
}

// The point set's depth flip, crop, clip, translation and recolouring hand
// marker keywords to every visual. A text visual takes the positions, and
// the face colours (one for all texts, or one per text) from them; symbol,
// size, edge width and edge colour are the markers' own.
void update_texts(const Globals& g, py::handle visuals, py::object pos, py::object face_color) {
    check_text_update(g, pos, face_color);
    for (py::handle held : values_of(visuals)) {
        py::object visual = py::reinterpret_borrow<py::object>(held);
        if (!pos.is_none()) place_texts(visual, pos);
        if (!face_color.is_none()) visual.attr("color") = face_color;
    }
}

}  // namespace

// update_vs2d / update_vs3d (`which`: "vs2d" or "vs3d"): marker keywords for the text visuals.
void update_text_visuals(const Globals& g, const char* which, py::object self, py::object pos, py::object symbol,
                         py::object size, py::object edge_width, py::object edge_color, py::object face_color) {
    update_texts(g, self.attr(which), pos, face_color);
}

void update_style_vs(const Globals& g, py::object self) {
    const TextStyle style = checked_style(g, unpack(self.attr("prepare_text_style")(), 5));
    for (const char* which : {"vs2d", "vs3d"}) {
        for (py::handle visual : values_of(self.attr(which))) {
            restyle(g, py::reinterpret_borrow<py::object>(visual), style);
        }
    }
}

void translate_plot(py::object self) {
    py::object xyz = self.attr("vertexes")["xyz"];
    vertex_rows(xyz);
    for (py::handle visual : values_of(self.attr("vs2d"))) {
        place_texts(py::reinterpret_borrow<py::object>(visual), xy_columns(xyz));
    }
    for (py::handle visual : values_of(self.attr("vs3d"))) {
        place_texts(py::reinterpret_borrow<py::object>(visual), xyz);
    }
}

py::object make_text_visual(const Globals& g, py::object self, py::object dim) {
    self.attr("n_vertexes");  // no vertexes: fails here
    py::object xyz = self.attr("vertexes")["xyz"];
    vertex_rows(xyz);
    py::object pos;
    if (compare(dim, py::int_(3), Py_EQ)) {
        pos = position_list(g, xyz, 3);
    } else if (compare(dim, py::int_(2), Py_EQ)) {
        pos = position_list(g, xyz, 2);
    } else {
        log_error(g, "Unknown dimension");
    }
    py::object texts = self.attr("vertexes")["label"];
    auto style = unpack(self.attr("prepare_text_style")(), 5);
    if (!pos) raise(PyExc_UnboundLocalError, "local variable 'pos' referenced before assignment");

    py::dict kwargs;
    kwargs["text"] = texts;
    if (py::len(pos) > 0) kwargs["pos"] = pos;  // none: nothing to place, nothing is drawn
    kwargs["color"] = style[0];
    kwargs["font_size"] = style[1];
    kwargs["rotation"] = style[2];
    py::object visual = g["Text"](**kwargs);
    visual.attr("anchors") = style[3];
    visual.attr("_text_scale") = g["TextScale"](style[4]);
    visual.attr("interactive") = true;
    visual.attr("unfreeze")();
    visual.attr("host_dob") = self;
    visual.attr("freeze")();
    return visual;
}

static void def_update(ClassBuilder& c, const char* name, const char* which, const char* doc) {
    c.def(name, bind_front(&update_text_visuals, c.globals(), which), py::kw_only(), py::arg("pos") = py::none(),
          py::arg("symbol") = py::none(), py::arg("size") = py::none(), py::arg("edge_width") = py::none(),
          py::arg("edge_color") = py::none(), py::arg("face_color") = py::none(), doc);
}

void add_text_visuals(ClassBuilder& c) {
    c.def("update_style_vs", bind_front(&update_style_vs, c.globals()),
          "Restyle every 2D and 3D text visual from the text style (prepare_text_style()).\n"
          "\n"
          "The whole style is checked first, so a refused style changes no visual.");

    c.def("translate_plot", &translate_plot,
          "Move every text visual to the vertexes: 2D visuals to (X, Y), 3D visuals to (X, Y, Z).");

    c.def("make_text_visual", bind_front(&make_text_visual, c.globals()), py::arg("dim") = 3,
          "A new text visual of the texts at the vertexes, styled by the text style.\n"
          "\n"
          "dim: 3 for positions (X, Y, Z), 2 for (X, Y). The visual is interactive and its picks report to\n"
          "this set. Raises AttributeError when there are no vertexes, UnboundLocalError for another dimension\n"
          "(after logging \"Unknown dimension\"), TypeError when no text style is set.");

    def_viewer_makers(c, "make_text_visual", "text");

    def_update(c, "update_vs2d", "vs2d",
               "Hand marker keywords to every 2D text visual.\n\n"
               "A text visual takes `pos` (new positions, n x 2) and `face_color` (one colour, or one per "
               "text); symbol, size and the edge keywords are ignored.");
    def_update(c, "update_vs3d", "vs3d",
               "Hand marker keywords to every 3D text visual.\n\n"
               "A text visual takes `pos` (new positions, n x 3) and `face_color` (one colour, or one per "
               "text); symbol, size and the edge keywords are ignored.");
}

}  // namespace korvo::label
