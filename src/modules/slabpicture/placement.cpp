// Construction, recolouring and moves of the section image: the image's cell
// (row r, column c) is centred on its trace and depth in the scene.
#include <string>

#include "bind/pyops.hpp"
#include "bind/restore.hpp"
#include "bind/section_placement.hpp"
#include "slabpicture.hpp"

namespace korvo::slabpicture {

namespace py = pybind11;
using namespace korvo::bind;

namespace {

// The placement chain, composed in call order (a point passes the first call
// first). Every record is read before the visual is touched.
py::object placement(const Globals& g, py::handle cube, const std::string& type) {
    py::object tr = g["MatrixTransform"]();
    tr.attr("translate")(vec3(-0.5, -0.5, 0));  // cell centres on whole numbers
    if (type == "iline") {
        tr.attr("rotate")(90, vec3(1, 0, 0));
        tr.attr("rotate")(90, vec3(0, 0, 1));
    } else if (type == "xline") {
        tr.attr("rotate")(90, vec3(1, 0, 0));
    }
    py::object survey = cube.attr("survey");
    mirror_section(tr, survey, type);
    py::object parm = cube.attr("dict_parm"), vidx = cube.attr("dict_vidx");
    const GridSteps step = grid_steps(parm, vidx);  // one cell per step
    scale_section(tr, type, step.il, step.xl, step.dp);
    orient_section(g, tr, cube, survey, type);
    return tr;
}

// The section as the image's texture takes it: numbers wider than 32 bits
// as float32, which GPUs take (a value beyond float32's range becomes an
// infinity); others as they are.
py::object texture_data(const Globals& g, py::object data) {
    py::object np = g["np"];
    py::object dtype = np.attr("asarray")(data).attr("dtype");
    if (int64_of(dtype.attr("itemsize")) <= 4) return data;
    py::object old = np.attr("seterr")(py::arg("over") = "ignore");
    py::object narrowed = restore_on_failure(
        [&] { return py::object(np.attr("asarray")(data, py::arg("dtype") = np.attr("float32"))); },
        [&] { np.attr("seterr")(**old); });
    np.attr("seterr")(**old);
    return narrowed;
}

}  // namespace

void init_picture(const Globals& g, py::object self, py::object cube, py::object section_type) {
    const std::string type = section_type_name(section_type);
    if (type != "iline" && type != "xline" && type != "depth") log_error(g, "Unknown section type");
    auto parts = py::tuple(self.attr("prepare_data")(cube, section_type));
    g["Image"].attr("__init__")(self, py::arg("data") = texture_data(g, parts[0]), py::arg("cmap") = parts[1],
                                py::arg("clim") = parts[2]);
    self.attr("transform") = placement(g, cube, type);
    self.attr("interactive") = true;
    self.attr("unfreeze")();
    self.attr("queryable_in_3d") = true;
    self.attr("host_dob") = cube;
    self.attr("section_type") = section_type;
    self.attr("freeze")();
}

void update_texture(const Globals& g, py::object self) {
    auto parts = py::tuple(self.attr("prepare_data")(self.attr("host_dob"), self.attr("section_type")));
    self.attr("set_data")(texture_data(g, parts[0]));
    self.attr("cmap") = parts[1];
    self.attr("clim") = parts[2];
}

py::tuple prepare_data(py::object cube, py::object section_type) {
    const CurrentSection s = current_section(cube, section_type);
    return py::make_tuple(s.data, s.record["colormap_vs"], s.record["colorClip"]);
}

void add_placement(ClassBuilder& c) {
    c.def("__init__", bind_front(&init_picture, c.globals()), py::arg("cube"), py::arg("section_type"),
          "Shows section `section_type` (\"iline\", \"xline\" or \"depth\") of `cube` where it lies in the scene.\n\n"
          "The image holds the cube's current property at its current number for that type (see\n"
          "prepare_data), one cell per value. An unknown type is logged as an error;\n"
          "the cube's section lookup then raises.");
    c.def("update_texture", bind_front(&update_texture, c.globals()),
          "Shows the section again from host_dob's current property and number; the placement stays.");
    c.def_static("prepare_data", &prepare_data, py::arg("cube"), py::arg("section_type"),
                 "Returns (data, cmap, clim) of `cube`'s current section of `section_type`; changes nothing.\n\n"
                 "data is the cube's get_section array of its current property at the current number: depth\n"
                 "samples x crosslines for \"iline\", depth samples x inlines for \"xline\", crosslines x inlines\n"
                 "for \"depth\". cmap is the property's \"colormap_vs\" and clim its \"colorClip\".");
    def_move_section(c);
}

}  // namespace korvo::slabpicture
