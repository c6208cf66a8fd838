// korvo_plugins.dezirezo.survey: the survey data object.
#include "bind/module.hpp"
#include "survey.hpp"

KORVO_MODULE(survey, g,
             "The survey data object: the inline/crossline grid of a 3D seismic survey on map coordinates.") {
    // Every name bound here becomes a global that the concern files look up through g. For
    // example, initialize uses g["np"], g["sqrt"] and g["get_step"], and make_plot uses g["pd"],
    // g["init_line"] and g["init_label"].
    g.import_from("math", {"sqrt"});
    g.import_module("numpy", "np");
    g.import_module("pandas", "pd");
    g.import_from("korvo.utils.logger", {"logger"});
    g.import_from("korvo.utils.convert_grid", {"get_step"});
    g.import_from("korvo.utils.envars", {"SURVEY_BOX_LINE", "SURVEY_BOX_LABEL", "COORDINATE_PROPERTY_NAMES"});
    // Both factory modules export the same function name. The aliases keep them apart: init_line
    // builds the box outline and init_label builds its labels.
    g.import_from_as("dezeza.new.new", "init_dob_from_dframe", "init_line");
    g.import_from_as("zedirid.new.new", "init_dob_from_dframe", "init_label");
    g.import_from(".dbsqlite", {"DBSQLite"});

    ClassBuilder c(g, "Survey", py::tuple(),
                   "The inline/crossline grid of a 3D survey laid on map coordinates by three corner points.");
    // init_survey copies this class attribute onto each instance, and save_to_sqlite writes it as
    // the object's type.
    c.attr("geometry_type", py::str("Survey"));
    korvo::survey::add_frame(c);
    korvo::survey::add_plot(c);
    korvo::survey::add_persistence(c);
    korvo::survey::add_copy(c);
    c.finish();
}
