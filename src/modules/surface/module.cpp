// korvo_plugins.gogsurf.surface: the gridded-surface data object.
#include "bind/module.hpp"
#include "surface.hpp"

KORVO_MODULE(surface, g, "The gridded-surface data object: Gsurface, a depth grid laid on the survey's line numbers.") {
    // Each name imported here lands in g, where the class's methods look it up (g["np"],
    // g["Tsurface"] and so on); all must load before the class is built.
    g.import_from("math", {"sqrt"});
    g.import_from("datetime", {"datetime"});
    g.import_module("numpy", "np");
    g.import_module("vispy.scene", "scene");
    g.import_from("korvo.utils.convert_grid", {"ln2xy", "xy2ln"});
    g.import_from("korvo.utils.logger", {"logger"});
    g.import_from("korvo.utils.envars", {"LMT_LST_DELTA"});
    g.import_from("gotsurf.surface", {"Tsurface"});
    g.import_from(".dbsqlite", {"DBSQLite"});
    g.import_from_as(".vispy_surface", "Surface", "vsSurface");
    g.import_from(".style_pages", {"DataInfoPage"});

    // Gsurface derives from Tsurface; geometry_type and prop_array_key become class attributes,
    // and each add_ function registers its methods before finish completes the class.
    ClassBuilder c(g, "Gsurface", py::make_tuple(g["Tsurface"]));
    c.attr("geometry_type", py::str("Gsurface"));
    c.attr("prop_array_key", py::str("array2d"));
    korvo::surface::add_grid(c);
    korvo::surface::add_visual(c);
    korvo::surface::add_placement(c);
    korvo::surface::add_index(c);
    korvo::surface::add_persistence(c);
    korvo::surface::add_copy(c);
    c.finish();
}
