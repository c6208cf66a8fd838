// korvo_plugins.ravodov.visual: the marker visual of point sets.
#include <pybind11/pybind11.h>

#include "bind/globals.hpp"
#include "bind/module.hpp"
#include "visual.hpp"

namespace py = pybind11;
using korvo::bind::ClassBuilder;
using korvo::bind::Globals;

KORVO_MODULE(visual, m) {
    m.doc() = "The marker visual of point sets: Markers, pickable in a 3D viewer.";
    const Globals g(m);
    g.import_module("numpy", "np");
    g.import_from("vispy", {"scene"});

    ClassBuilder c(g, "Markers", py::make_tuple(g["scene"].attr("visuals").attr("Markers")),
                   "Markers of the vertexes of a point set, pickable in a 3D viewer.");
    korvo::visual::add_markers(c);
    korvo::visual::add_picking(c);
    c.finish();
}
