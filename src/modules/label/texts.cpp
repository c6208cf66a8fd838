// The texts of a label set and its text style: construction, the setters with
// their change stamps, the font, and the style prepared for text visuals.
#include "bind/change_stamps.hpp"
#include "bind/pyops.hpp"
#include "bind/restore.hpp"
#include "label.hpp"

namespace korvo::label {

using namespace korvo::bind;

namespace {

// The anchor word for one fraction: the low band, "center" from 0.25 to
// 0.75 (both included), the high band.
py::str anchor_word(py::handle fraction, const char* low, const char* high) {
    if (compare(fraction, py::float_(0.25), Py_LT)) return py::str(low);
    if (compare(fraction, py::float_(0.75), Py_GT)) return py::str(high);
    return py::str("center");
}

}  // namespace

void init_label(const Globals& g, py::object self, py::object name) {
    g["Point"].attr("__init__")(self, name);
    py::object vertexes = self.attr("vertexes");
    init_stamped(g, vertexes, "label");
    self.attr("vs2d") = py::dict();
    self.attr("vs3d") = py::dict();
    self.attr("text_style") = py::none();
    self.attr("style_pages") = g.list({"GraphicsPage", "DataInfoPage"});
}

void set_text_style(const Globals& g, py::object self, py::object text_style, py::object update_plots) {
    if (text_style.is_none()) text_style = g["copy"].attr("deepcopy")(g["TEXT_STYLE"]);
    const bool update = truth(update_plots);
    py::object held = self.attr("text_style");
    self.attr("text_style") = text_style;
    if (!update) return;
    // update_style_vs checks the whole style before it changes a visual;
    // a style the visuals refused is not kept
    restore_on_failure([&] { self.attr("update_style_vs")(); }, [&] { self.attr("text_style") = held; });
}

void set_font(const Globals& g, py::object self, py::object font) {
    if (font.is_none()) font = g["QFont"]();
    self.attr("text_style")[py::str("QFont")] = font;
}

void set_labels(const Globals& g, py::object self, py::object labels, py::object save) {
    set_stamped(g, self.attr("vertexes"), "label", labels, save);
}

// (color, size, angle, anchors, scale) for the text visuals. The vertical
// anchor takes the text visual's own words for its outer bands ("bottom"
// below 0.25, "top" above 0.75), as the horizontal one takes "left" and
// "right": the visual accepts no other.
py::tuple prepare_text_style(py::object self) {
    py::object style = self.attr("text_style");
    py::object color = style[py::str("color")];
    py::object angle = style[py::str("angle")];
    py::object anchor = style[py::str("anchor")];
    py::object scale = style[py::str("scale")];
    py::object size = style[py::str("font_size")];

    py::list channels;
    const py::float_ full(255.0);
    for (auto channel : color) channels.append(py::reinterpret_borrow<py::object>(channel) / full);

    py::object horizontal = anchor_word(anchor[py::int_(0)], "left", "right");
    py::object vertical = anchor_word(anchor[py::int_(1)], "bottom", "top");
    py::tuple anchors = py::make_tuple(horizontal, vertical);
    py::tuple factors = py::make_tuple(scale[py::int_(0)], scale[py::int_(1)], 1.0, 1.0);
    return py::make_tuple(channels, size, angle, anchors, factors);
}

void add_texts(ClassBuilder& c) {
    const Globals g = c.globals();

    c.def("__init__", bind_front(&init_label, g), py::arg("name") = py::none(),
          "Make an empty label set named `name`: a point set with no texts and no text style yet.");

    c.def("set_text_style", bind_front(&set_text_style, g), py::arg("text_style") = py::none(),
          py::arg("update_plots") = false,
          "Store the text style record `text_style` as given; None stores a copy of the default.\n"
          "\n"
          "The record holds \"color\" (0-255 channels), \"font_size\", \"angle\", \"anchor\" (x, y fractions) and\n"
          "\"scale\" (sx, sy). update_plots: when true, restyle the existing text visuals; a style they refuse\n"
          "is not kept (the error is raised, the old style stays).");

    c.def("set_font", bind_front(&set_font, g), py::arg("font") = py::none(),
          "Put the font object `font` in the text style under \"QFont\"; None takes a new default QFont().");

    c.def("set_labels", bind_front(&set_labels, g), py::arg("labels") = py::none(), py::arg("save") = true,
          "Store the texts, one per vertex in vertex order (a list or an array, kept as given), and stamp the\n"
          "change.\n"
          "\n"
          "save: True when the texts must still be written to the store, False when they count as saved.");

    c.def("prepare_text_style", &prepare_text_style,
          "The text style as the text visuals take it: (color, size, angle, anchors, scale).\n"
          "\n"
          "color: the channels divided by 255; anchors: (\"left\" / \"center\" / \"right\", \"bottom\" / \"center\" /\n"
          "\"top\") from the anchor fractions (below 0.25, 0.25 to 0.75, above 0.75); scale: (sx, sy, 1.0, 1.0).");
}

}  // namespace korvo::label
