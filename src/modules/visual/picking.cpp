// A click on the markers in a 3D viewer: every 3D marker visual of the owner
// is drawn once with each marker's face in its identifier colour, and the
// vertex under the click is reported through the owner.
#include <exception>
#include <utility>
#include <vector>

#include "bind/picking.hpp"
#include "bind/pyops.hpp"
#include "visual.hpp"

namespace korvo::visual {

namespace py = pybind11;
using namespace korvo::bind;

void add_picking(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def(
        "query_in_3d",
        [g](py::object self, py::object canvas, py::object event) {
            py::object record = self.attr("_data");
            // Markers that hold no marker cannot be picked: IndexError, nothing changed.
            py::object first_face = record["a_bg_color"][py::int_(0)];
            const auto n = py::len(record["a_position"]);
            py::array_t<float> ids = identifier_colour_array(n);

            // Each visual's own face colours, put back exactly after the render
            // (the identifier colours leave sizes, edges and positions as they are).
            std::vector<std::pair<py::object, py::object>> faces;
            pick_and_report(
                g, self, canvas, event, n,
                [&] {
                    py::object owner = self.attr("host_dob");
                    for (py::handle held : values_of(owner.attr("vs3d"))) {
                        py::object visual = py::reinterpret_borrow<py::object>(held);
                        py::object own = py::getattr(visual, "_data", py::none());
                        if (!own.is_none()) faces.emplace_back(visual, own["a_bg_color"]);
                    }
                    owner.attr("update_vs3d")(py::arg("face_color") = ids);
                },
                [&] {
                    std::exception_ptr first;
                    for (auto& [visual, face] : faces) {
                        try {
                            visual.attr("easy_update")(py::arg("face_color") = face);
                        } catch (...) {
                            if (!first) first = std::current_exception();
                        }
                    }
                    if (first) std::rethrow_exception(first);
                },
                [&](std::uint64_t index) { self.attr("host_dob").attr("print_properties")(index); });
        },
        py::arg("canvas"), py::arg("event"));
}

}  // namespace korvo::visual
