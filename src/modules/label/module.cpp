// korvo_plugins.zedirid.label: the label set data object.
#include "bind/module.hpp"
#include "label.hpp"

KORVO_MODULE(label, g,
             "The label-set data object, Label: a point set whose every vertex carries a text, drawn as "
             "text visuals in one text style; and TextScale, the glyph scale of those visuals.") {
    // set_text_style deep-copies TEXT_STYLE through this module when given None, so each set edits
    // its own record rather than the shared default.
    g.import_module("copy", "copy");
    g.import_from("datetime", {"datetime"});
    g.import_module("numpy", "np");
    g.import_from("qtpy.QtGui", {"QFont"});
    g.import_from("vispy.scene.visuals", {"Text"});
    g.import_from("vispy.visuals.transforms", {"STTransform"});
    g.import_from("vispy.visuals.transforms._util", {"as_vec4"});
    g.import_from("korvo.utils.logger", {"logger"});
    g.import_from("korvo.utils.envars", {"LMT_LST_DELTA"});
    // Needed before the class below: Label subclasses Point, and its init and keep_vertexes call
    // Point's own methods through this name.
    g.import_from("ravodov.point", {"Point"});
    g.import_from(".dbsqlite", {"DBSQLite"});
    g.import_from(".style_pages", {"GraphicsPage", "DataInfoPage"});
    g.import_from(".utils", {"TEXT_STYLE"});

    // Bound as a global because make_text_visual and restyle look TextScale up by name whenever
    // they build a glyph scale.
    g.set("TextScale", korvo::label::make_text_scale_class(g));

    ClassBuilder c(g, "Label", py::make_tuple(g["Point"]));
    c.attr("geometry_type", py::str("Label"));
    korvo::label::add_texts(c);
    korvo::label::add_text_visuals(c);
    korvo::label::add_cuts(c);
    korvo::label::add_persistence(c);
    korvo::label::add_copy(c);
    c.finish();
}
