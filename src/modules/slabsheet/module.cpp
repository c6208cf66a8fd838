// korvo_plugins.vevoza.slabsheet: one cube section as a vertex-coloured plane
// mesh in a 3D scene.
#include "bind/module.hpp"
#include "slabsheet.hpp"

namespace {
constexpr const char* kDoc = "A vispy plane visual for cube section display in 3D viewer.";
}

KORVO_MODULE(slabsheet, g, kDoc) {
    g.import_from("math", {"sqrt"});
    g.import_module("numpy", "np");
    // qtpy first: it loads the binding QT_API names, which pyqtgraph then
    // follows. Left to itself pyqtgraph loads a binding of its own choice
    // (PyQt6 with Debian's), and qtpy would follow that one.
    py::module_::import("qtpy");
    g.import_module("pyqtgraph", "pg");
    g.import_from("vispy", {"scene"});
    g.import_from("vispy.visuals.transforms", {"MatrixTransform"});
    g.import_from("korvo.utils.logger", {"logger"});
    g.import_from(".cut", {"nearest_sample", "section_index"});

    ClassBuilder c(g, "SlabSheet", py::make_tuple(g["scene"].attr("visuals").attr("Plane")), kDoc);
    korvo::slabsheet::add_members(c);
    c.finish();
}
