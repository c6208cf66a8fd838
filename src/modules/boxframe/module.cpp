// korvo_plugins.vevoza.boxframe: the twelve edges of a cube's box as line
// segments, the visual and its scene node.
#include "bind/module.hpp"
#include "boxframe.hpp"

KORVO_MODULE(boxframe, g, "The wire-frame cage of a cube's box: the visual CageVisual and its scene node Cage.") {
    g.import_module("numpy", "np");
    g.import_from("vispy.visuals.line", {"LineVisual"});
    g.import_from("vispy.scene.visuals", {"create_visual_node"});
    g.import_from("vispy.visuals.transforms", {"MatrixTransform"});

    ClassBuilder c(g, "CageVisual", py::make_tuple(g["LineVisual"]), "Visual that displays a unit cage.");
    korvo::boxframe::add_members(c);
    py::object cage_visual = c.finish();
    g.set("Cage", g["create_visual_node"](cage_visual));
}
