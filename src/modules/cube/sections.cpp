// Section display of the cube: 2D images, 3D section visuals, cage, arbitrary
// lines, refresh and the value report of a picked cell. Every section is cut
// afresh through get_section; nothing is cached.
#include <string>

#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/section_numbers.hpp"
#include "cube.hpp"

namespace korvo::cube {

using namespace korvo::bind;

namespace {

// Data, colour map and clip of the current property onto a 2D image.
void show_on_image(py::handle image, py::handle section, py::handle cmap, py::handle clim) {
    image.attr("set_data")(section);
    image.attr("cmap") = cmap;
    image.attr("clim") = clim;
}

py::object current_record(py::handle self) { return self.attr("prop")[self.attr("current_property")]; }

// Axis groups of the volume-index list and the titles of a 2D image by type.
struct ImageAxes {
    int x, y;  // first position of the group of four in the list
    const char *x_title, *y_title;
    bool y_in_feet;
};

}  // namespace

// Cuts the section along the record's own "type" and "line_grid", stores the array and its axes in
// the record itself, and files the record under its "name". A name used before is replaced, and
// its earlier images are dropped.
void add_aline_section(const Globals& g, py::object self, py::object section) {
    // Runs before any cut or store, so a rejected argument leaves aline_section and aline_image as
    // they were.
    require_record(section, "section", "an arbitrary-line section");
    py::object array2d = self.attr("get_section")(self.attr("current_property"), section["type"], section["line_grid"]);
    g["myprint"]("aline section array2d shape:", array2d.attr("shape"));
    section["data"] = array2d;
    section["info"] = self.attr("get_aline_info")(array2d);
    py::object name = section["name"];
    self.attr("aline_section")[name] = section;
    // plot_aline_image writes into this per-viewer map, so it must exist before any image of this
    // name is made.
    self.attr("aline_image")[name] = py::dict();
}

// The horizontal axis counts traces from 0 in steps of 1; the vertical axis is depth from DP_FRST
// in steps of DP_NCRT. For example, shape (201, 50) with DP_FRST 1000 and DP_NCRT 10 gives range
// ((0, 49), (1000, 3000)).
py::dict get_aline_info(py::object self, py::object array2d) {
    // Row count is samples (depth) and column count is traces, matching the depth x trace layout
    // that get_section returns for "aline".
    auto shape = unpack(array2d.attr("shape"), 2);
    py::object nsample = shape[0], ntrace = shape[1];
    py::object vidx = self.attr("dict_vidx");
    const py::int_ one(1), x0(0), xs(1);
    py::object x1 = x0 + xs * (ntrace - one);
    py::object y0 = vidx["DP_FRST"], ys = vidx["DP_NCRT"];
    py::object y1 = y0 + ys * (nsample - one);
    py::dict info;
    info["range"] = py::make_tuple(py::make_tuple(x0, x1), py::make_tuple(y0, y1));
    info["label"] = py::make_tuple("Arbline number", "Depth");
    info["imageScale"] = py::make_tuple(xs, ys);
    info["imageOrigin"] = py::make_tuple(x0, y0);
    info["unit"] = py::make_tuple(py::none(), "foot");
    return info;
}

// Shows the record's stored "data" as it is, without cutting again; refresh_section replaces that
// data later.
void plot_aline_image(const Globals& g, py::object self, py::object section, py::object parent) {
    require_record(section, "section", "an arbitrary-line section");
    py::object name = section["name"], data = section["data"], info = section["info"];
    py::object scale = info["imageScale"], origin = info["imageOrigin"];
    py::object record = current_record(self);
    py::object image = g["scene"].attr("visuals").attr("Image")(data, py::arg("cmap") = record["colormap_vs"],
                                                                py::arg("clim") = record["colorClip"]);
    // Column c lands at x = c * 1 + 0 and row r at depth DP_FRST + r * DP_NCRT, so the image sits
    // on trace numbers and depths.
    image.attr("transform") = g["STTransform"](py::arg("scale") = scale, py::arg("translate") = origin);
    // Needs the aline_image[name] entry that add_aline_section made. A second image for the same
    // parent replaces the first.
    self.attr("aline_image")[name][parent] = image;
}

static void add_aline(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("add_aline_section", bind_front(&add_aline_section, g), py::arg("section"),
          "Cut and keep the arbitrary-line section that a record describes.\n"
          "\n"
          "section: a dict with \"name\", \"type\" (\"aline\") and \"line_grid\" (rows of inline and crossline\n"
          "numbers, one per trace). It gains \"data\", the current property's section (depth x trace), and\n"
          "\"info\" (get_aline_info), and is kept in `aline_section[name]` with an empty `aline_image[name]`.");

    c.def("get_aline_info", &get_aline_info, py::arg("array2d"),
          "Axes of the 2D image of an arbitrary-line section array (depth x trace).\n"
          "\n"
          "Returns a new dict: \"range\" ((0, traces - 1), (first depth, last depth)), \"label\", \"imageScale\"\n"
          "(1, DP_NCRT), \"imageOrigin\" (0, DP_FRST) and \"unit\". Raises ValueError when the array is not 2D.");

    c.def("plot_aline_image", bind_front(&plot_aline_image, g), py::arg("section"), py::arg("parent") = "viewer",
          "Make the 2D image of a kept arbitrary-line record for the viewer named `parent`.\n"
          "\n"
          "section: a record added by add_aline_section. The image shows its \"data\" with the current\n"
          "property's colour map and clip, placed by its \"info\"; kept in `aline_image[name][parent]`.");
}

// Cuts at the stored section number, then places the image on line numbers. The columns of the
// section are the x axis and the rows are the y axis; each is scaled by its increment and shifted
// to its first number.
void plot_image_vs(const Globals& g, py::object self, py::object section_type, py::object parent) {
    py::object number = self.attr("section_number")[section_type];
    py::object prop_name = self.attr("current_property");
    py::object section = self.attr("get_section")(prop_name, section_type, number);
    py::list vidx_list(g["vidx_dict2list"](self.attr("dict_vidx")));
    ImageAxes axes{};
    // An inline section has depth rows and crossline columns, so x takes the crossline group
    // (position 4) and y the depth group (position 8).
    if (section_type.equal(py::str("iline"))) {
        axes = {4, 8, "Crossline number", "Depth", true};
    } else if (section_type.equal(py::str("xline"))) {
        axes = {0, 8, "Inline number", "Depth", true};
    } else if (section_type.equal(py::str("depth"))) {
        // A depth section has crossline rows and inline columns, yet x takes the inline group (0)
        // and y the crossline group (4), as written here.
        axes = {0, 4, "Inline number", "Crossline number", false};
    } else {
        // This is reached only after section_number[section_type] and get_section have both
        // accepted the type.
        raise(PyExc_ValueError, "Unknown value");
    }
    // Each axis takes four entries of the list; only [0] first, [2] increment and [3] count are
    // read here.
    auto xs = unpack(vidx_list[py::slice(axes.x, axes.x + 4, 1)], 4);
    auto ys = unpack(vidx_list[py::slice(axes.y, axes.y + 4, 1)], 4);
    const py::object &x_first = xs[0], &x_inc = xs[2], &x_count = xs[3];
    const py::object &y_first = ys[0], &y_inc = ys[2], &y_count = ys[3];

    py::object record = self.attr("prop")[prop_name];
    py::object image = g["scene"].attr("visuals").attr("Image")(section, py::arg("cmap") = record["colormap_vs"],
                                                                py::arg("clim") = record["colorClip"]);
    // Column c maps to x_first + c * x_inc. For example, first crossline 100 with increment 2 puts
    // column 5 at crossline 110.
    image.attr("transform") = g["STTransform"](py::arg("scale") = py::make_tuple(x_inc, y_inc),
                                               py::arg("translate") = py::make_tuple(x_first, y_first));
    // One image per viewer name; a repeat call replaces the earlier one.
    self.attr("section_image")[section_type][parent] = image;

    const py::int_ one(1);
    // Last number = first + increment * (count - 1), e.g. 100 + 2 * (51 - 1) = 200.
    py::object x_last = x_first + x_inc * (x_count - one);
    py::object y_last = y_first + y_inc * (y_count - one);
    py::dict info;
    info["range"] = py::make_tuple(py::make_tuple(x_first, x_last), py::make_tuple(y_first, y_last));
    info["label"] = py::make_tuple(axes.x_title, axes.y_title);
    // Only the depth vertical axis carries a unit; a depth section's crossline axis has none.
    info["unit"] = py::make_tuple(py::none(), axes.y_in_feet ? py::object(py::str("foot")) : py::none());
    self.attr("section_image_info")[section_type] = info;
}

// Renews the 3D visuals first, then cuts one section and pushes it to every 2D image of the type,
// so all images show the same array.
void update_texture(py::object self, py::object section_type) {
    // Snapshots: each image is held through the calls into vispy,
    // whatever other threads do to the records meanwhile.
    for (py::handle visual : values_of(self.attr("slabpicture")[section_type])) visual.attr("update_texture")();
    // Read once, so the cut and the colours come from one property even if current_property
    // changes during the vispy calls above.
    py::object prop_name = self.attr("current_property");
    py::object section = self.attr("get_section")(prop_name, section_type, self.attr("section_number")[section_type]);
    py::object record = self.attr("prop")[prop_name];
    py::object cmap = record["colormap_vs"], clim = record["colorClip"];
    for (py::handle image : values_of(self.attr("section_image")[section_type])) {
        show_on_image(image, section, cmap, clim);
    }
}

static void add_images(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("plot_image_vs", bind_front(&plot_image_vs, g), py::arg("section_type"), py::arg("parent") = "viewer",
          "Make the 2D image of the section of type `section_type` shown, for the viewer named `parent`.\n"
          "\n"
          "section_type: \"iline\" (image depth x crossline), \"xline\" (depth x inline) or \"depth\" (crossline x\n"
          "inline). The image, coloured by the current property, is scaled to line numbers and depths and kept\n"
          "in `section_image[section_type][parent]`; its axes go to `section_image_info[section_type]`.\n"
          "Raises KeyError for a type with no section number (such as \"aline\"), ValueError for another type.");

    c.def("update_texture", &update_texture, py::arg("section_type"),
          "Renew every visual of type `section_type` from the section number shown and the current property.\n"
          "\n"
          "3D section visuals take their new texture; 2D images their data, colour map and clip.");
}

// Turns (row, column) into line numbers and a depth for the type, logs them, then logs each
// property's value at that cell. Each property is cut at the same grid line.
void print_section_val(const Globals& g, py::object self, py::object section_type, py::object image_index) {
    py::object vidx = self.attr("dict_vidx");
    py::object il_frst = vidx["IL_FRST"], il_ncrt = vidx["IL_NCRT"];
    py::object xl_frst = vidx["XL_FRST"], xl_ncrt = vidx["XL_NCRT"];
    py::object dp_frst = vidx["DP_FRST"], dp_ncrt = vidx["DP_NCRT"];
    // The parameter's description is built once and reused in every conversion error below.
    const std::string position = argument_named("image_index", "a (row, column) position");
    require_sequence(image_index, "image_index", "a (row, column) position");
    // Python's own words for what is wrong, after the parameter they are about.
    auto named = [&](auto read, const char* must) {
        try {
            return read();
        } catch (py::error_already_set& e) {
            // Errors other than ValueError and TypeError pass through unchanged. These two keep
            // their class and gain the parameter prefix.
            if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
            raise_fmt(e.matches(PyExc_TypeError) ? PyExc_TypeError : PyExc_ValueError, "{} must hold {}: {}",
                      position, must, e.value());
        }
    };
    // Exactly two values; anything else becomes the "must hold 2 values" error.
    auto ij = named([&] { return unpack(image_index, 2); }, "2 values");
    py::object i = named([&] { return to_int(ij[0]); }, "integers");
    py::object j = named([&] { return to_int(ij[1]); }, "integers");
    // The line the section shows, whatever number was stored.
    py::object number = grid_line(g, vidx, section_type, self.attr("section_number")[section_type]);
    py::object iline, xline, depth;
    if (section_type.equal(py::str("iline"))) {
        // An inline section has depth rows and crossline columns. With XL_FRST 100, XL_NCRT 2 and
        // j = 5, xline is 110; with DP_FRST 0, DP_NCRT 4 and i = 10, depth is 40.
        iline = number, xline = xl_frst + xl_ncrt * j, depth = dp_frst + dp_ncrt * i;
    } else if (section_type.equal(py::str("xline"))) {
        iline = il_frst + il_ncrt * j, xline = number, depth = dp_frst + dp_ncrt * i;
    } else if (section_type.equal(py::str("depth"))) {
        // A depth section reads its row as a crossline and its column as an inline.
        iline = il_frst + il_ncrt * j, xline = xl_frst + xl_ncrt * i, depth = number;
    } else {
        // Reached only for a type that section_number knows but that is none of the three.
        raise(PyExc_NotImplementedError);
    }
    // Logged before any property is cut, so this line appears even when the cell later proves to
    // be out of range.
    log_info(g, "Cube Iline = {}, Xline={}, Depth={}", iline, xline, depth);
    // Sorted names give the log a fixed property order.
    py::list names = g["sorted"](self.attr("prop"));
    for (auto name : names) {
        py::object section = self.attr("get_section")(name, section_type, number);
        // A negative position would count from the far end of the section.
        const py::int_ zero(0);
        // Checked after the cut so the message shows this property's section shape. An index past
        // the end is left to the array's own indexing.
        if (compare(i, zero, Py_LT) || compare(j, zero, Py_LT)) {
            raise_fmt(PyExc_IndexError, "position ({}, {}) is outside the section of shape {}", i, j,
                      section.attr("shape"));
        }
        // Values are logged one property at a time, so a failure on a later property leaves the
        // earlier lines logged.
        log_info(g, "{} = {}", name, section[py::make_tuple(i, j)]);
    }
}

static void add_report(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("print_section_val", bind_front(&print_section_val, g), py::arg("section_type"), py::arg("image_index"),
          "Log the inline, crossline, depth and every property's value at one cell of the section shown.\n"
          "\n"
          "section_type: \"iline\", \"xline\" or \"depth\". image_index: (row, column) of the cell in the section\n"
          "array, laid out as get_section gives it. Raises KeyError for a type with no section number (such\n"
          "as \"aline\"), NotImplementedError for another type that has one, and IndexError for a cell outside\n"
          "the section.");
}

// Goes through self.update_texture for each of the three types, then cuts every kept arbitrary
// line again. Each new array is stored into its record and shown on that record's images.
void refresh_section(py::object self) {
    for (const char* type : {"iline", "xline", "depth"}) self.attr("update_texture")(type);
    py::object aline_image = self.attr("aline_image");
    for (py::handle held : values_of(self.attr("aline_section"))) {
        py::object record = py::reinterpret_borrow<py::object>(held);
        // Read for each record, so each line's data and colours come from the same property.
        py::object prop_name = self.attr("current_property");
        py::object prop_record = self.attr("prop")[prop_name];
        py::object cmap = prop_record["colormap_vs"], clim = prop_record["colorClip"];
        py::object section = self.attr("get_section")(prop_name, record["type"], record["line_grid"]);
        // Replaces the record's data in place; its "info" stays as it was made.
        record["data"] = section;
        // Needs the aline_image entry made by add_aline_section for this name.
        for (py::handle image : values_of(aline_image[record["name"]])) show_on_image(image, section, cmap, clim);
    }
}

// Goes through the attribute, so whatever refresh_section the object has is the one run.
void update_plots_by_prop(py::object self) { self.attr("refresh_section")(); }

static void add_refresh(ClassBuilder& c) {
    c.def("update_plots_by_prop", &update_plots_by_prop,
          "Show the current colours in every section visual (refresh_section()).");

    c.def("refresh_section", &refresh_section,
          "Renew every section visual: the three section types and every arbitrary line, cut again from the\n"
          "current property with its colour map and clip.");
}

// Snaps the new number to its grid line and proves it can be cut before anything moves. It then
// moves the visuals from the old line to the new one, stores the number and renews every visual of
// the type.
void move_section(const Globals& g, py::object self, py::object section_type, py::object section_number) {
    py::object numbers = self.attr("section_number");
    py::object vidx = self.attr("dict_vidx");
    // The visuals stand on the line their number shows; they move
    // to the line the cut of the new number shows, which is stored.
    py::object from_number = grid_line(g, vidx, section_type, numbers[section_type]);
    py::object visuals = self.attr("slabpicture")[section_type];
    // Rejects the number before any state changes, so a failed call moves nothing.
    check_section_number(g, self, section_type, section_number, "section_number");
    section_number = grid_line(g, vidx, section_type, section_number);
    // The texture the move ends with must be there before anything
    // moves: a visual moved onto a number whose data cannot be shown
    // would report values that are not on screen.
    py::object prop_name = self.attr("current_property");
    py::object record = self.attr("prop")[prop_name];
    // update_texture reads these keys at the end; missing keys must fail here, before visuals have
    // moved.
    require_keys(record, {"colormap_vs", "colorClip"});
    // The array is discarded; the cut only has to succeed. update_texture cuts again after the
    // move.
    self.attr("get_section")(prop_name, section_type, section_number);
    // a snapshot: each move runs Python, which may edit the record
    for (py::handle visual : values_of(visuals)) visual.attr("move_section")(from_number, section_number);
    // Stored before update_texture, which cuts at section_number[section_type]; in the other order
    // the textures would show the old line.
    numbers[section_type] = section_number;
    self.attr("update_texture")(section_type);
}

void make_image_3d(const Globals& g, py::object self, py::object section_type, py::object parent) {
    // The visual receives the cube and its type; a repeat call for the same parent replaces the
    // earlier visual.
    py::object visual = g["SlabPicture"](self, section_type);
    self.attr("slabpicture")[section_type][parent] = visual;
}

static void add_moves_and_visuals(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("move_section", bind_front(&move_section, g), py::arg("section_type"), py::arg("section_number"),
          "Show section number `section_number` of type `section_type` in every visual of that type.\n"
          "\n"
          "section_type: \"iline\", \"xline\" or \"depth\"; section_number: an inline or crossline number or a depth.\n"
          "A number between grid lines takes the nearest line, as the cut does: its index in the cube is\n"
          "rounded, halves to even (on a cube whose inlines start at 1, inline 1.5 goes to 1 and 2.5 to 3).\n"
          "That line is shown, placed, stored in section_number and reported. Raises KeyError for another\n"
          "type, TypeError or ValueError for a number that is no finite number within the cube (an axis of\n"
          "several samples and a zero increment takes none); nothing moves then.");

    c.def("make_image_3d", bind_front(&make_image_3d, g), py::arg("section_type"), py::arg("parent") = "viewer",
          "Make the 3D section visual of type `section_type` for the viewer named `parent`.\n"
          "\n"
          "The visual (a SlabPicture) is kept in `slabpicture[section_type][parent]`.");
}

void plot_cage_vs(const Globals& g, py::object self, py::object parent) {
    py::object cage = g["Cage"]();
    // Fitted to the cube before it is kept, so a stored cage is always placed.
    cage.attr("transform_to_cube")(self);
    self.attr("cage")[parent] = cage;
}

void add_cage_visual(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("plot_cage_vs", bind_front(&plot_cage_vs, g), py::arg("parent") = "viewer",
          "Make the cage visual of the cube for the viewer named `parent`, kept in `cage[parent]`.");
}

py::object get_section(const Globals& g, py::object self, py::object prop_name, py::object section_type,
                       py::object section_number, py::kwargs kwargs) {
    py::object prop = self.attr("prop");
    // Checked before any cut, so an unknown name gives the KeyError that no_property builds
    // instead of an error from the cutter.
    if (!prop.contains(prop_name)) {
        // the KeyError the writers raise, naming the properties there are
        py::object error = g["no_property"](py::make_tuple(prop_name), prop);
        // Raised with the error object's own class, so Python sees exactly the exception
        // no_property returned.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        // Turns the pending Python error into a C++ exception that pybind11 passes back to Python.
        throw_error();
    }
    py::object array3d = prop[prop_name][py::str("array3d")];
    // The cube's 3D array and volume index go to cut_cube together with the type, the number and
    // any extra keywords.
    return g["cut_cube"](array3d, self.attr("dict_vidx"), section_type, section_number, **kwargs);
}

void add_section_cut(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("get_section", bind_front(&get_section, g), py::arg("prop_name"), py::arg("section_type"),
          py::arg("section_number"),
          "Cut one 2D section out of the 3D array of property `prop_name`.\n"
          "\n"
          "section_type: \"iline\", \"xline\", \"depth\" or \"aline\".\n"
          "section_number: an inline number, a crossline number or a depth (the nearest sample, halves to\n"
          "even); for \"aline\" the line grid, rows of (inline, crossline) numbers, one per trace.\n"
          "Further keywords go to the cutter unchanged.\n"
          "Returns a new C-ordered 2D array, rows x columns: \"iline\" depth x crossline, \"xline\" depth x\n"
          "inline, \"depth\" crossline x inline, \"aline\" depth x trace along the grid.\n"
          "Raises KeyError for an unknown property, ValueError for an unknown type or a number outside the\n"
          "cube.");
}

// Registers the arbitrary-line, image, report, refresh and move groups. The cage visual and
// get_section are registered by add_cage_visual and add_section_cut.
void add_sections(ClassBuilder& c) {
    add_aline(c);
    add_images(c);
    add_report(c);
    add_refresh(c);
    add_moves_and_visuals(c);
}

}  // namespace korvo::cube
