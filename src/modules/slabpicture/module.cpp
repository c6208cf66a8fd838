// korvo_plugins.vevoza.slabpicture: one cube section as an image in a 3D scene.
#include "bind/module.hpp"
#include "slabpicture.hpp"

namespace {
constexpr const char* kDoc = "A vispy image visual for cube section display in 3D viewer.";
}

// The imports fill `g` first, since the class takes `g["Image"]` as its base. Placement and
// picking methods are added to the builder before c.finish().
KORVO_MODULE(slabpicture, g, kDoc) {
    g.import_from("math", {"sqrt"});
    g.import_module("numpy", "np");
    g.import_from("vispy.scene.visuals", {"Image"});
    g.import_from("vispy.visuals.transforms", {"MatrixTransform"});
    g.import_from("korvo.utils.logger", {"logger"});
    g.import_from(".cut", {"nearest_sample", "section_index"});

    ClassBuilder c(g, "SlabPicture", py::make_tuple(g["Image"]), kDoc);
    korvo::slabpicture::add_placement(c);
    korvo::slabpicture::add_picking(c);
    c.finish();
}
