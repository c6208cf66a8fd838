// A click on the section image: the image is drawn once with every cell in
// its identifier colour, and the cell under the click is reported through
// the cube.
#include "bind/picking.hpp"
#include "bind/pyops.hpp"
#include "slabpicture.hpp"

namespace korvo::slabpicture {

namespace py = pybind11;
using namespace korvo::bind;

void query_in_3d(const Globals& g, py::object self, py::object canvas, py::object event) {
    // The appearance to put back after the pick render.
    py::object data = self.attr("_data"), cmap = self.attr("cmap"), clim = self.attr("clim");
    py::object shape = data.attr("shape");
    const auto n_cells = static_cast<std::uint64_t>(int64_of(data.attr("size")));  // < 0 wraps: too many to pick
    auto dims = unpack(shape, 2);                                                  // cells of a 2D section, row by row
    py::object id_data = identifier_colour_array(n_cells).attr("reshape")(dims[0], dims[1], 4);

    pick_and_report(
        g, self, canvas, event, n_cells,
        [&] {
            self.attr("set_data")(id_data);
            // identifier colours as they are: libraries that scale colour data by the
            // image's limits take them as fractions from 0 to 1
            self.attr("clim") = py::make_tuple(0.0, 1.0);
            self.attr("_need_colortransform_update") = true;
            self.attr("update")();
        },
        [&] {
            self.attr("set_data")(data);
            self.attr("cmap") = cmap;
            self.attr("clim") = clim;
        },
        [&](std::uint64_t index) {
            py::object image_index = g["np"].attr("unravel_index")(index, shape);
            self.attr("host_dob").attr("print_section_val")(self.attr("section_type"), image_index);
        });
}

void add_picking(ClassBuilder& c) {
    def_query_in_3d(
        c,
        "Reports the cell under a click through host_dob.print_section_val(section_type, (row, column)).\n\n"
        "The image is drawn once around `event.pos` on the scene `canvas` with every cell in its own\n"
        "identifier colour, then shown as before; a click beside the image prints \"No vertex is clicked\".\n"
        "A failing render is raised after the image is put back.",
        bind_front(&query_in_3d, c.globals()));
}

}  // namespace korvo::slabpicture
