// korvo_plugins.ravodov.visual: the marker visual of point sets.
#include "bind/module.hpp"
#include "visual.hpp"

// The module's Python imports come first: numpy as np, and scene from vispy.
KORVO_MODULE(visual, g, "The marker visual of point sets: Markers, pickable in a 3D viewer.") {
    g.import_module("numpy", "np");
    g.import_from("vispy", {"scene"});

    // The base class is looked up through the scene name imported just above, so that import must
    // come first. Both registration functions add their members before finish.
    ClassBuilder c(g, "Markers", py::make_tuple(g["scene"].attr("visuals").attr("Markers")),
                   "Markers of the vertexes of a point set, pickable in a 3D viewer.");
    korvo::visual::add_markers(c);
    korvo::visual::add_picking(c);
    c.finish();
}
