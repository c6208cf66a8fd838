// korvo_plugins.vevoza.bartender: the controller behind the cube menu.
#include "bind/module.hpp"
#include "bartender.hpp"

// The body runs once, when the module is imported: it fills the module's globals g, then builds
// Bartender and the module-level functions on them.
KORVO_MODULE(bartender, g,
             "The controller behind the cube menu: Bartender, and the per-inline functions of its surface tools.\n\n"
             "Each menu action opens its dialog and connects the dialog's sig_start to a handler; a manager\n"
             "runs its worker on a host WorkerThread and returns at once. A handler that fails from a signal\n"
             "is logged with its traceback while the host keeps Python's own exception hook.") {
    // Each import binds its name in g under the given alias. The handlers look names up in g when
    // they run, for example np, xy2ln, grid_line, find_child, Qt, Parallel and delayed.
    g.import_module("numpy", "np");
    g.import_from("joblib", {"Parallel", "delayed"});
    g.import_from("qtpy.QtCore", {"Qt"});
    g.import_from("korvo.utils.logger", {"logger"});
    g.import_from("korvo.utils.worker_thread", {"WorkerThread"});
    g.import_from("korvo.utils.convert_grid", {"xy2ln"});
    g.import_from("korvo.widgets.data_tree", {"find_child"});
    g.import_from_as("ravodov.edit.translate_xyz", "Dialog", "TranslateDialog");
    g.import_from_as("ravodov.edit.flip_depth", "Dialog", "FlipDepthDialog");
    g.import_from_as("ravodov.edit.copy_property", "Dialog", "CopyPropertyDialog");
    g.import_from("ravodov.utils", {"copy_property"});
    g.import_from("dezeza.grid", {"grid_line"});
    // Names that start with a dot are imported relative to this module's package.
    g.import_from_as(".new.from_vidx", "Dialog", "CubeFromVidxDialog");
    g.import_from(".new.new", {"new_cube_from_vidx"});
    g.import_from_as(".new.extract_subcube", "Dialog", "ExtractCubeDialog");
    g.import_from(".cube", {"Cube"});
    g.import_from_as(".tool.prop_from_gsurf", "Dialog", "CubePropGsurfDialog");
    g.import_from_as(".tool.mask_by_gsurf", "Dialog", "CubeMaskDialog");
    g.import_from_as(".extfmt.javaseis", "load_cube", "load_cube_javaseis");
    g.import_from_as(".extfmt.voxet", "load_cube", "load_cube_voxet");
    g.import_from_as(".expt.parms", "Dialog", "ExportParmsDialog");
    g.import_from_as(".expt.voxet", "Dialog", "ExportVoxetDialog");
    g.import_from_as(".expt.javaseis", "Dialog", "ExportJavaseisDialog");
    g.import_from_as(".expt.segy", "Dialog", "ExportSegyDialog");
    g.import_from_as(".impt.dialog_javaseis", "Dialog", "ImportJsDialog");
    g.import_from_as(".impt.voxet", "Dialog", "ImportVoxetDialog");
    g.import_from_as(".cut_dialog", "Dialog", "CubeArbLineDialog");
    g.import_from(".section_player", {"SectionPlayer"});
    g.import_from_as(".face_change", "Dialog", "FaceChange");

    // The base tuple is empty, so Bartender is given no Python base class here.
    ClassBuilder c(g, "Bartender", py::tuple(), "Bartender handles orders from the menubar.");
    // Each add_ function defines one group of Bartender's members on the builder, and all of them
    // run before finish creates the class.
    korvo::bartender::add_frame(c);
    korvo::bartender::add_actions(c);
    korvo::bartender::add_dispatch(c);
    korvo::bartender::add_cube_sources(c);
    korvo::bartender::add_cube_exports(c);
    korvo::bartender::add_surface_tools(c);
    korvo::bartender::add_section_tools(c);
    korvo::bartender::add_edits(c);
    c.finish();

    // The per-inline functions go into g, not onto the class. The surface-tool workers fetch
    // cube_prop_line and mask_line from g when they run, so adding them after the class is built
    // is enough.
    korvo::bartender::add_line_functions(g);
}
