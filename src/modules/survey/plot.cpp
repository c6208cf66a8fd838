// The survey box: outline through the four corners and five labels, handed
// as tables to the line and label factories.
#include "bind/pyops.hpp"
#include "survey.hpp"

namespace korvo::survey {

namespace py = pybind11;
using namespace korvo::bind;

// The corner rows go origin, end of first inline, end of last inline, end of first crossline. Each
// row is therefore next to the previous one on the box, so the line follows the sides instead of
// crossing a diagonal.
py::tuple make_plot(const Globals& g, py::object self) {
    py::object binning = self.attr("binning");
    py::object x_origin = binning["x_origin"], y_origin = binning["y_origin"];
    py::object x_filend = binning["x_filend"], y_filend = binning["y_filend"];
    py::object x_lilend = binning["x_lilend"], y_lilend = binning["y_lilend"];
    py::object x_fxlend = binning["x_fxlend"], y_fxlend = binning["y_fxlend"];

    py::object np = g["np"], pd = g["pd"];
    // Every point lies at z = 0, so the box and its labels are drawn on the map plane.
    const py::float_ z(0.0);
    py::list rows;
    rows.append(py::make_tuple(x_origin, y_origin, z));
    rows.append(py::make_tuple(x_filend, y_filend, z));
    rows.append(py::make_tuple(x_lilend, y_lilend, z));
    rows.append(py::make_tuple(x_fxlend, y_fxlend, z));
    // Each row holds three coordinates, so COORDINATE_PROPERTY_NAMES must supply three names;
    // pandas raises ValueError when the column count differs.
    py::list columns = new_list(g["COORDINATE_PROPERTY_NAMES"]);
    py::object outline = np.attr("array")(rows, py::arg("dtype") = np.attr("float64"));
    py::object dob_line = g["init_line"](g["SURVEY_BOX_LINE"], pd.attr("DataFrame")(outline, py::arg("columns") = columns));

    py::object ilno_min = binning["ilno_min"], ilno_max = binning["ilno_max"];
    py::object xlno_min = binning["xlno_min"], xlno_max = binning["xlno_max"];
    const py::float_ half(0.5);
    auto mid = [&](const py::object& a, const py::object& b) { return (a + b) * half; };
    auto text = [](const char* prefix, const py::object& number) { return py::str(prefix) + py::str(number); };
    py::list labels;
    // The first inline runs from the origin to P2, so its midpoint carries the first inline
    // number. For example, origin (0, 0) and P2 (1000, 0) put "IL = 100" at (500, 0). The last
    // inline's label sits on the opposite side.
    labels.append(py::make_tuple(mid(x_origin, x_filend), mid(y_origin, y_filend), z, text("IL = ", ilno_min)));
    labels.append(py::make_tuple(mid(x_fxlend, x_lilend), mid(y_fxlend, y_lilend), z, text("IL = ", ilno_max)));
    // The crossline labels sit on the other pair of sides: the first crossline runs from the
    // origin to P3, and the last from P2 to the far corner.
    labels.append(py::make_tuple(mid(x_origin, x_fxlend), mid(y_origin, y_fxlend), z, text("XL = ", xlno_min)));
    labels.append(py::make_tuple(mid(x_filend, x_lilend), mid(y_filend, y_lilend), z, text("XL = ", xlno_max)));
    labels.append(py::make_tuple(x_origin, y_origin, z, py::str("Origin")));
    // Numbers and texts together: one array of text, so every cell is text.
    py::list label_columns = new_list(g["COORDINATE_PROPERTY_NAMES"]);
    label_columns.append("Label");
    // With dtype str, the coordinates become strings; for example, 500.0 becomes '500.0'. The
    // label factory receives them in that form.
    py::object label_array = np.attr("array")(labels, py::arg("dtype") = py::str("str"));
    py::object dob_label =
        g["init_label"](g["SURVEY_BOX_LABEL"], pd.attr("DataFrame")(label_array, py::arg("columns") = label_columns));
    return py::make_tuple(dob_line, dob_label);
}

void add_plot(ClassBuilder& c) {
    c.def("make_plot", bind_front(&make_plot, c.globals()),
          "Returns (line object, label object) that show the survey's extent; the survey does not change.\n\n"
          "The line runs through the four corners: origin, end of the first inline, end of the last inline,\n"
          "end of the first crossline. The labels name the first and last inline and crossline at the\n"
          "middles of the sides, and the origin. Needs initialize() first (AttributeError otherwise).");
}

}  // namespace korvo::survey
