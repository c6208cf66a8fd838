// korvo_plugins.vevoza.slabpicture: one cube section as an image in a 3D scene.
#include <pybind11/pybind11.h>

#include "bind/globals.hpp"
#include "bind/module.hpp"
#include "slabpicture.hpp"

namespace py = pybind11;
using korvo::bind::ClassBuilder;
using korvo::bind::Globals;

namespace {
constexpr const char* kDoc = "A vispy image visual for cube section display in 3D viewer.";
}

KORVO_MODULE(slabpicture, m) {
    m.doc() = kDoc;
    const Globals g(m);
    g.import_from("math", {"sqrt"});
    g.import_module("numpy", "np");
    g.import_from("vispy.scene.visuals", {"Image"});
    g.import_from("vispy.visuals.transforms", {"MatrixTransform"});
    g.import_from("korvo.utils.logger", {"logger"});

    ClassBuilder c(g, "SlabPicture", py::make_tuple(g["Image"]), kDoc);
    korvo::slabpicture::add_placement(c);
    korvo::slabpicture::add_picking(c);
    c.finish();
}
