// A click on the markers in a 3D viewer: every 3D marker visual of the owner
// is drawn once with each marker's face and outline in its identifier
// colour, and the vertex under the click is reported through the owner.
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "bind/errors.hpp"
#include "bind/gil.hpp"
#include "bind/picking.hpp"
#include "bind/pyops.hpp"
#include "visual.hpp"

namespace korvo::visual {

namespace py = pybind11;
using namespace korvo::bind;

namespace {

// Render radius that holds the centre of every marker whose sprite can cover
// the clicked pixel: half the largest sprite (the library draws it size + 4 x
// max(edge width, 1) + 6 x antialias pixels across), one pixel to spare, and
// no more than the canvas is wide.
int marker_reach(const Globals& g, py::handle markers, py::handle record, py::handle canvas) {
    py::object np = g["np"];
    const double size = to_double(np.attr("max")(record["a_size"]));
    const double edge = to_double(np.attr("max")(record["a_edgewidth"]));
    const double antialias = to_double(markers.attr("antialias"));
    const double sprite = size + 4.0 * std::max(edge, 1.0) + 6.0 * std::max(antialias, 0.0);
    double limit = 1024.0;  // a canvas without a size
    py::object canvas_size = attr_or(canvas, "size", py::none());
    if (py::isinstance<py::sequence>(canvas_size) && py::len(canvas_size) == 2) {
        limit = std::max(to_double(canvas_size[py::int_(0)]), to_double(canvas_size[py::int_(1)]));
    }
    limit = std::min(std::max(limit, 0.0), 4096.0);
    const double reach = std::ceil(sprite / 2.0) + 1.0;
    if (!(reach > korvo::picking::click_radius)) return korvo::picking::click_radius;  // NaN too
    return static_cast<int>(std::max(std::min(reach, limit), double(korvo::picking::click_radius)));
}

}  // namespace

void query_in_3d(const Globals& g, py::object self, py::object canvas, py::object event) {
    py::object record = self.attr("_data");
    // Markers that hold no marker cannot be picked: IndexError, nothing changed.
    py::object first_face = record["a_bg_color"][py::int_(0)];
    const auto n = py::len(record["a_position"]);
    py::array_t<float> ids = identifier_colour_array(n);
    const int reach = marker_reach(g, self, record, canvas);

    // Each visual's own face and edge colours, put back exactly after the
    // render (the identifier colours leave sizes, edge widths and positions
    // as they are). The outline carries the identifier too: a click on a
    // marker's edge is a click on that marker.
    struct Colours {
        py::object visual, face, edge;
    };
    std::vector<Colours> own_colours;
    pick_and_report(
        g, self, canvas, event, n,
        [&] {
            py::object owner = self.attr("host_dob");
            for (py::handle held : values_of(owner.attr("vs3d"))) {
                py::object visual = py::reinterpret_borrow<py::object>(held);
                py::object own = attr_or(visual, "_data", py::none());
                if (!own.is_none()) own_colours.push_back({visual, own["a_bg_color"], own["a_fg_color"]});
            }
            owner.attr("update_vs3d")(py::arg("face_color") = ids, py::arg("edge_color") = ids);
        },
        [&] {
            // the first failure goes on, with the Python error it left pending; the next visual is put
            // back with no error pending (neither is allocated: no lack of memory stops the loop)
            std::exception_ptr first;
            std::optional<HeldError> first_error;
            for (auto& [visual, face, edge] : own_colours) {
                try {
                    visual.attr("easy_update")(py::arg("edge_color") = edge, py::arg("face_color") = face);
                } catch (abi::__forced_unwind&) {  // the interpreter's exit ends this thread
                    throw;
                } catch (...) {
                    if (first) {
                        PyErr_Clear();
                    } else {
                        first = std::current_exception();
                        first_error.emplace();
                    }
                }
            }
            if (first) {
                first_error->restore();
                std::rethrow_exception(first);
            }
        },
        [&](std::uint64_t index) { self.attr("host_dob").attr("print_properties")(index); }, reach);
}

void add_picking(ClassBuilder& c) {
    def_query_in_3d(c,
                    "Reports the marker under a click through host_dob.print_properties(index).\n\n"
                    "Every 3D marker visual of host_dob is drawn once around `event.pos` on the scene `canvas` with\n"
                    "each marker in its own identifier colour, then coloured as before; a click beside the markers\n"
                    "prints \"No vertex is clicked\". Markers that hold no marker raise IndexError, changing nothing.",
                    bind_front(&query_in_3d, c.globals()));
}

}  // namespace korvo::visual
