// Survey construction and the derivation of steps, azimuths, handedness and
// binning from the geometry record.
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/store_ops.hpp"
#include "survey.hpp"

namespace korvo::survey {

namespace py = pybind11;
using namespace korvo::bind;

// get_step hands back four numbers in this order: the X and Y step from one inline to the next,
// then the X and Y step from one crossline to the next. Step and azimuth are stored before the
// thumb test, so a ValueError leaves the new step and azimuth in place while thumb and binning
// keep their earlier values.
void initialize(const Globals& g, py::object self) {
    py::object geometry = self.attr("geometry");
    auto steps = unpack(g["get_step"](geometry), 4);
    const py::object &ILDX = steps[0], &ILDY = steps[1], &XLDX = steps[2], &XLDY = steps[3];

    py::dict step;
    step["iline"] = py::make_tuple(ILDX, ILDY);
    step["xline"] = py::make_tuple(XLDX, XLDY);
    self.attr("step") = step;

    py::object np = g["np"];
    // An inline runs across crosslines, so its direction comes from the crossline step. For
    // example, XLDX = 0 and XLDY = 25 give arctan2(25, 0) = 90 degrees.
    py::object azimuth_iline = np.attr("arctan2")(XLDY, XLDX) * num(180.0) / np.attr("pi");
    py::object azimuth_xline = np.attr("arctan2")(ILDY, ILDX) * num(180.0) / np.attr("pi");
    py::dict azimuth;
    azimuth["iline"] = azimuth_iline;
    azimuth["xline"] = azimuth_xline;
    self.attr("azimuth") = azimuth;

    // For two 2-element vectors, numpy's cross returns the scalar XLDX * ILDY - XLDY * ILDX. For
    // example, xline (25, 0) and iline (0, 25) give 625, so the thumb is "up"; swapping the two
    // steps gives -625 and "down".
    py::object cross = np.attr("cross")(step["xline"], step["iline"]);
    log_info(g, "Survey thumb = {}", cross);
    const py::int_ zero(0);
    // A cross of zero means the steps are parallel or one of them is zero length. Neither case can
    // span a grid, so there is no third branch that stores a thumb.
    if (compare(cross, zero, Py_GT)) {
        self.attr("thumb") = "up";
    } else if (compare(cross, zero, Py_LT)) {
        self.attr("thumb") = "down";
    } else {
        raise(PyExc_ValueError, "IL is parallel to XL.");
    }

    py::object P1_CRSX = geometry["P1_CRSX"], P1_CRSY = geometry["P1_CRSY"];
    py::object P1_ILNO = geometry["P1_ILNO"], P1_XLNO = geometry["P1_XLNO"];
    py::object P2_CRSX = geometry["P2_CRSX"], P2_CRSY = geometry["P2_CRSY"];
    py::object P2_XLNO = geometry["P2_XLNO"];
    py::object P3_CRSX = geometry["P3_CRSX"], P3_CRSY = geometry["P3_CRSY"];
    py::object P3_ILNO = geometry["P3_ILNO"];

    // Line numbers step by one; counts are true quotients, so floats.
    const py::int_ line_step(1), one(1), two(2);
    py::object sqrt = g["sqrt"];
    py::dict binning;
    binning["x_origin"] = P1_CRSX;
    binning["y_origin"] = P1_CRSY;
    binning["azimuth_iline"] = azimuth_iline;
    binning["ilno_min"] = P1_ILNO;
    binning["ilno_max"] = P3_ILNO;
    // Python's true division makes this a float. For example, P1_ILNO = 100 and P3_ILNO = 200 give
    // 100 / 1 + 1 = 101.0 inlines.
    binning["il_amnt"] = (P3_ILNO - P1_ILNO) / line_step + one;
    binning["il_dist"] = sqrt(pow(ILDX, two) + pow(ILDY, two));
    binning["azimuth_xline"] = azimuth_xline;
    binning["xlno_min"] = P1_XLNO;
    binning["xlno_max"] = P2_XLNO;
    binning["xl_amnt"] = (P2_XLNO - P1_XLNO) / line_step + one;
    binning["xl_dist"] = sqrt(pow(XLDX, two) + pow(XLDY, two));
    binning["x_filend"] = P2_CRSX;
    binning["y_filend"] = P2_CRSY;
    binning["x_fxlend"] = P3_CRSX;
    binning["y_fxlend"] = P3_CRSY;
    // The far corner completes the parallelogram as P2 + P3 - P1. For example, P1 (0, 0), P2
    // (1000, 0) and P3 (0, 500) give (1000, 500).
    binning["x_lilend"] = (P2_CRSX + P3_CRSX) - P1_CRSX;
    binning["y_lilend"] = (P2_CRSY + P3_CRSY) - P1_CRSY;
    self.attr("binning") = binning;
}

// Only the type and an empty store are set here. Geometry, step, azimuth, thumb and binning are
// absent until set_geometry and initialize run, so make_plot called before then fails on
// `binning`.
void init_survey(const Globals& g, py::object self) {
    self.attr("geometry_type") = g["Survey"].attr("geometry_type");
    self.attr("db_sqlite") = py::none();
}

// The record is kept by reference. Later edits to the dict show through `geometry`, but the
// derived values stay as they were until initialize is called again.
void set_geometry(py::object self, py::object dict_sgmt) { self.attr("geometry") = dict_sgmt; }

void add_frame(ClassBuilder& c) {
    const Globals g = c.globals();
    def_named_init(
        c, "Makes a survey named `name`, with no geometry and no store yet: set_geometry and initialize come next.",
        bind_front(&init_survey, g));
    c.def("set_geometry", &set_geometry, py::arg("dict_sgmt"),
          "Keeps the survey geometry record `dict_sgmt` as `geometry` (the record itself, not a copy).\n\n"
          "The record places three corners by map X, Y (\"P1_CRSX\", \"P1_CRSY\", ...) and line numbers:\n"
          "P1 the origin (\"P1_ILNO\", \"P1_XLNO\"), P2 the end of the first inline (\"P2_XLNO\"), P3 the\n"
          "end of the first crossline (\"P3_ILNO\"). Nothing is checked or derived until initialize().");
    c.def("initialize", bind_front(&initialize, g),
          "Derives step, azimuth, thumb and binning from the geometry record, each a new value.\n\n"
          "step: {\"iline\": (dX, dY) from one inline to the next, \"xline\": (dX, dY) per crossline}.\n"
          "azimuth: degrees from +X towards +Y; \"iline\" is the direction an inline runs (the crossline\n"
          "step), \"xline\" the direction a crossline runs (the inline step).\n"
          "thumb: \"up\" when the inline step lies anticlockwise of the crossline step, \"down\" when clockwise.\n"
          "binning: origin and corners, first and last line numbers, line counts (floats) and spacings.\n\n"
          "Raises ValueError(\"IL is parallel to XL.\") for parallel steps; step and azimuth are new by then.");
}

py::object copy_object(const Globals& g, py::object self, py::object new_name) {
    // set_geometry must come before initialize, because initialize reads `geometry`. The new
    // survey gets no store: its db_sqlite is None from init_survey.
    py::object copy = g["Survey"](new_name);
    copy.attr("set_geometry")(self.attr("geometry"));
    copy.attr("initialize")();
    return copy;
}

void add_copy(ClassBuilder& c) {
    c.def("copy_object", bind_front(&copy_object, c.globals()), py::arg("new_name"),
          "Returns a new, initialized Survey named `new_name` on the same geometry record (shared, not copied).");
}

}  // namespace korvo::survey
