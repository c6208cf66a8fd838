// The section plane: a 1 x 1 plane of one vertex per section cell, stretched
// to the cube's axis lengths and placed on the section, each vertex coloured
// by the cube's current property.
#include <string>

#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/section_placement.hpp"
#include "slabsheet.hpp"

namespace korvo::slabsheet {

namespace py = pybind11;
using namespace korvo::bind;

namespace {

// The library's plane numbers its vertices along the width first, while the
// colours run down the section's rows (the plane's height) first. Renumber
// the mesh height first, so vertex k lies at height index k mod ny and width
// index k div ny and takes colour row k.
void renumber_height_first(const Globals& g, py::handle mesh, long long nx, long long ny, py::handle colours) {
    py::object np = g["np"];
    py::object md = mesh.attr("mesh_data");
    py::object vertices = md.attr("get_vertices")();
    py::object faces = md.attr("get_faces")();
    // old_of_new[c * ny + r] = r * nx + c
    py::object old_of_new = np.attr("arange")(nx * ny).attr("reshape")(ny, nx).attr("T").attr("ravel")();
    py::object new_of_old = np.attr("empty_like")(old_of_new);
    new_of_old[old_of_new] = np.attr("arange")(nx * ny);
    mesh.attr("set_data")(py::arg("vertices") = vertices[old_of_new],
                          py::arg("faces") = new_of_old[faces].attr("astype")(np.attr("uint32")),
                          py::arg("vertex_colors") = colours);
}

// The placement chain, composed in call order; every record is read before
// the visual is touched.
py::object placement(const Globals& g, py::handle cube, const std::string& type, const CubeAxes& a) {
    py::object tr = g["MatrixTransform"]();
    // Onto the unit square of the section's two axes, corner at the origin.
    if (type == "depth") {
        tr.attr("scale")(vec3(1, -1, 1));
        tr.attr("translate")(vec3(0.5, 0.5, 0.0));
    } else if (type == "iline") {
        tr.attr("scale")(vec3(1, 1, -1));
        tr.attr("translate")(vec3(0.0, 0.5, 0.5));
    } else if (type == "xline") {
        tr.attr("rotate")(90, vec3(0, 1, 0));
        tr.attr("translate")(vec3(0.5, 0.0, 0.5));
    }
    py::object survey = cube.attr("survey");
    mirror_section(tr, survey, type);
    scale_section(tr, type, a.inline_span, a.crossline_span, a.depth_span);  // the whole section
    orient_section(g, tr, cube, survey, type);
    return tr;
}

}  // namespace

void init_sheet(const Globals& g, py::object self, py::object cube, py::object section_type) {
    const std::string type = section_type_name(section_type);
    const CubeAxes a = cube_axes(cube);
    long long nx = 0, ny = 0;
    const char* direction = nullptr;
    if (type == "depth") {
        nx = a.inlines, ny = a.crosslines, direction = "+z";
    } else if (type == "iline") {
        nx = a.crosslines, ny = a.samples, direction = "+x";
    } else if (type == "xline") {
        nx = a.inlines, ny = a.samples, direction = "+y";
    } else {
        log_error(g, "Unknown section type");
    }
    py::object tex = self.attr("prepare_texture")(cube, section_type);
    if (!direction) raise(PyExc_ValueError, "Unknown section type");
    if (nx < 2 || ny < 2) {
        raise_fmt(PyExc_ValueError,
                  "a section plane needs at least two lines or depth samples along each of its axes, got {} x {}", nx,
                  ny);
    }
    py::object transform = placement(g, cube, type, a);

    g["scene"].attr("visuals").attr("Plane").attr("__init__")(
        self, py::arg("width") = 1, py::arg("height") = 1, py::arg("direction") = direction,
        py::arg("width_segments") = nx - 1, py::arg("height_segments") = ny - 1, py::arg("vertex_colors") = tex);
    renumber_height_first(g, self.attr("_mesh"), nx, ny, tex);
    self.attr("transform") = transform;
    self.attr("interactive") = true;
    self.attr("unfreeze")();
    self.attr("name") = cube.attr("name");
    self.attr("host_dob") = cube;
    self.attr("section_type") = section_type;
    self.attr("freeze")();
}

void update_texture(py::object self) {
    py::object tex = self.attr("prepare_texture")(self.attr("host_dob"), self.attr("section_type"));
    py::object mesh = self.attr("_mesh");
    py::object md = mesh.attr("mesh_data");
    mesh.attr("set_data")(py::arg("vertices") = md.attr("_vertices"), py::arg("faces") = md.attr("_faces"),
                          py::arg("vertex_colors") = tex, py::arg("face_colors") = md.attr("_face_colors"),
                          py::arg("color") = mesh.attr("_color"), py::arg("vertex_values") = md.attr("_vertex_values"));
}

py::object prepare_texture(const Globals& g, py::object cube, py::object section_type) {
    const CurrentSection s = current_section(cube, section_type);
    py::object rgba = g["pg"].attr("makeRGBA")(s.data, py::arg("lut") = s.record["colorLut"],
                                               py::arg("levels") = s.record["colorClip"])[py::int_(0)];
    py::object colours = rgba.attr("astype")("float32") / py::float_(255.0);
    const CubeCounts n = cube_counts(cube.attr("dict_vidx"));
    const std::string type = section_type_name(section_type);
    long long nv = 0;
    if (type == "iline") nv = n.crosslines * n.samples;
    if (type == "xline") nv = n.inlines * n.samples;
    if (type == "depth") nv = n.inlines * n.crosslines;
    // Row index fastest: colour row k is cell (k mod rows, k div rows).
    return colours.attr("reshape")(py::make_tuple(nv, 4), py::arg("order") = "F");
}

void add_members(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("__init__", bind_front(&init_sheet, g), py::arg("cube"), py::arg("section_type"),
          "Shows section `section_type` (\"iline\", \"xline\" or \"depth\") of `cube` where it lies in the scene.\n\n"
          "The plane has one vertex per section cell, coloured by the cube's current property at its\n"
          "current number for that type (see prepare_texture); its name is the cube's name now. Raises\n"
          "ValueError for an unknown type (logged as an error first) and for a section with fewer than\n"
          "two lines or depth samples along one of its axes.");
    c.def("update_texture", &update_texture,
          "Recolours the vertices from host_dob's current property and number; mesh and placement stay.");
    c.def_static("prepare_texture", bind_front(&prepare_texture, g), py::arg("cube"), py::arg("section_type"),
                 "Returns the vertex colours of `cube`'s current section of `section_type`; changes nothing.\n\n"
                 "A float32 array (rows x columns, 4) of RGBA from 0 to 1: the property's \"colorLut\" over its\n"
                 "\"colorClip\". Row k is the section cell (k mod rows, k div rows), rows running fastest. Rows and\n"
                 "columns are those of the cube's get_section: depth samples x crosslines for \"iline\", depth\n"
                 "samples x inlines for \"xline\", crosslines x inlines for \"depth\".");
    def_move_section(c);
}

}  // namespace korvo::slabsheet
