// korvo_plugins.ravodov.point: the point-set data object.
#include "bind/module.hpp"
#include "point.hpp"

namespace py = pybind11;
using korvo::bind::Globals;

namespace {

// An optional package: its names are bound when it imports, else None, a
// False flag and a warning on standard output. Only ImportError is caught.
template <class Bind>
void probe(const Globals& g, const char* flag, std::initializer_list<const char*> names, const char* warning,
           Bind bind) {
    // bind imports and binds the package's names; only when it finishes without error is the flag
    // set True.
    try {
        bind();
        g.set(flag, py::bool_(true));
    } catch (py::error_already_set& e) {
        // Any error other than ImportError propagates and stops the module's setup.
        if (!e.matches(PyExc_ImportError)) throw;
        // Every listed name is reset to None, including one bound before a later import in the
        // same bind failed, so the names and the flag agree.
        for (const char* n : names) g.set(n, py::none());
        g.set(flag, py::bool_(false));
        // The warning goes through Python's print, so it reaches sys.stdout.
        g["print"](warning);
    }
}

}  // namespace

KORVO_MODULE(point, g,
             "The point-set data object, Point: vertexes in map coordinates and depth with per-point "
             "properties, marker visuals, crop and clip, text export and store; and ray_tracing_method, "
             "the even-odd point-in-polygon test.") {
    // probe below overwrites both flags with True or False, whichever way its import goes.
    g.import_from(".utils", {"point_in_polygon_use_mpltpath", "point_in_polygon_use_shapely"});
    g.import_module("copy", "copy");
    g.import_from("datetime", {"datetime"});
    g.import_module("numpy", "np");
    probe(g, "point_in_polygon_use_mpltpath", {"mpltpath"}, "WARNING: matplotlib not found",
          [&] { g.import_module("matplotlib.path", "mpltpath"); });
    probe(g, "point_in_polygon_use_shapely", {"Polygon", "ShapelyPoint"}, "WARNING: shapely not found", [&] {
        g.import_from_as("shapely.geometry.polygon", "Polygon", "Polygon");
        g.import_from_as("shapely.geometry", "Point", "ShapelyPoint");
    });
    g.import_from("korvo.utils.logger", {"logger"});
    g.import_from("korvo.utils.convert_grid", {"xy2ln"});
    g.import_from("korvo.utils.envars", {"COORDINATE_PROPERTY_NAMES"});
    g.import_from("korvo.widgets.property_table", {"add_array_percentile"});
    g.import_from("korvo.utils.envars", {"DELIMITER2CHAR", "LMT_LST_DELTA"});
    g.import_from(".funs.property_ops",
                  {"add_property", "set_clip", "set_gradient", "make_colormap", "set_current_property"});
    g.import_from(".dbsqlite", {"DBSQLite"});
    g.import_from(".utils", {"ATOM_STYLE"});
    g.import_from(".visual", {"Markers"});
    g.import_from(".style_pages", {"GraphicsPage", "DataInfoPage"});

    // Made before the class so add_crop gets the same object; polygon_flags runs the native test
    // only while ray_tracing_method is still this very object.
    py::object ray_tracing = korvo::point::make_ray_tracing_method(g);

    ClassBuilder c(g, "Point", py::tuple(), "Main Point object");
    c.attr("NAME", py::str("Point"));
    c.attr("geometry_type", py::str("Point"));
    // Every property record keeps its values under this key; write_ascii reads "array1d"
    // literally, so the two must agree.
    c.attr("prop_array_key", py::str("array1d"));
    korvo::point::add_frame(c);
    korvo::point::add_properties(c);
    korvo::point::add_markers(c);
    korvo::point::add_moves(c);
    korvo::point::add_crop(c, ray_tracing);
    korvo::point::add_export(c);
    korvo::point::add_persistence(c);
    korvo::point::add_copy(c);
    c.finish();
    // Published only after the class is finished.
    g.set("ray_tracing_method", ray_tracing);
}
