// The constructor and the menu actions: each makes its dialog with the data
// tree, connects the dialog's `sig_start` to its handler and shows it.
#include <string>

#include "bartender.hpp"
#include "bind/errors.hpp"
#include "bind/module_functions.hpp"
#include "bind/pyops.hpp"
#include "traceback_entry.hpp"

namespace korvo::bartender {

using namespace korvo::bind;

namespace {

// (action, dialog class bound in the module, handler connected to sig_start, docstring)
struct DialogAction {
    const char* action;
    const char* dialog;
    const char* handler;
    const char* doc;
};

constexpr DialogAction kDialogActions[] = {
    {"new_from_vidx", "CubeFromVidxDialog", "new_from_vidx_manager",
     "new_from_vidx()\n\nOpens the dialog for a new cube from a volume index; its start runs new_from_vidx_manager."},
    {"extract_subcube", "ExtractCubeDialog", "extract_subcube_worker",
     "extract_subcube()\n\nOpens the dialog for a subcube of a cube; its start runs extract_subcube_worker."},
    {"open_section_player", "SectionPlayer", nullptr,
     "open_section_player()\n\nOpens the section player, which steps a cube's sections; nothing is connected."},
    {"open_face_change", "FaceChange", "perform_face_change",
     "open_face_change()\n\nOpens the dialog that shows or hides a cube's property and section; its start runs\n"
     "perform_face_change."},
    {"create_prop_from_gsurf", "CubePropGsurfDialog", "prop_from_gsurf_worker",
     "create_prop_from_gsurf()\n\nOpens the dialog for cube properties from gridded surfaces; its start runs\n"
     "prop_from_gsurf_worker."},
    {"create_mask_by_gsurf", "CubeMaskDialog", "mask_by_gsurf_worker",
     "create_mask_by_gsurf()\n\nOpens the dialog for a cube mask below a gridded surface; its start runs\n"
     "mask_by_gsurf_worker."},
    {"import_voxet", "ImportVoxetDialog", "import_voxet_manager",
     "import_voxet()\n\nOpens the dialog to import a Voxet cube; its start runs import_voxet_manager."},
    {"import_javaseis", "ImportJsDialog", "import_javaseis_worker",
     "import_javaseis()\n\nOpens the dialog to import a JavaSeis cube; its start runs import_javaseis_worker."},
    {"export_parms", "ExportParmsDialog", "export_parms_manager",
     "export_parms()\n\nOpens the dialog to export a cube property as Ostrel parameters and samples; its start\n"
     "runs export_parms_manager."},
    {"export_voxet", "ExportVoxetDialog", "export_voxet_manager",
     "export_voxet()\n\nOpens the dialog to export cube properties as Voxet; its start runs export_voxet_manager."},
    {"export_segy", "ExportSegyDialog", "export_segy_manager",
     "export_segy()\n\nOpens the dialog to export a cube property as SEG-Y; its start runs export_segy_manager."},
    {"export_javaseis", "ExportJavaseisDialog", "export_javaseis_worker",
     "export_javaseis()\n\nOpens the dialog to export a cube property as JavaSeis; its start runs\n"
     "export_javaseis_worker."},
    {"cut_aline_section", "CubeArbLineDialog", "cut_aline_section_worker",
     "cut_aline_section()\n\nOpens the dialog for a cube section along a line object; its start runs\n"
     "cut_aline_section_worker."},
    {"object_translate_xyz", "TranslateDialog", "object_translate_xyz_worker",
     "object_translate_xyz()\n\nOpens the dialog to move a data object; its start runs object_translate_xyz_worker."},
    {"object_flip_depth", "FlipDepthDialog", "object_flip_depth_worker",
     "object_flip_depth()\n\nOpens the dialog to flip a data object in depth; its start runs "
     "object_flip_depth_worker."},
    {"open_copy_property", "CopyPropertyDialog", "copy_property_worker",
     "open_copy_property()\n\nOpens the dialog to copy a property between data objects; its start runs\n"
     "copy_property_worker."},
};

constexpr const char* kNotImplemented[] = {"import_parms", "import_segy", "import_zgy", "export_zgy"};

// What the dialog's sig_start is connected to: the handler, bound now. PyQt5
// answers an exception that leaves a slot with qFatal, aborting the host with
// all its unsaved work, unless the host has installed its own
// sys.excepthook. With Python's default hook still in place, an Exception of
// the handler is logged with its traceback at error level instead; with the
// host's own hook it goes on to that hook through PyQt.
// Only the connection is guarded: a direct call of the handler still raises.
void run_handler(const Globals& g, const char* name, py::object handler, py::args values) {
    try {
        handler(*values);
        return;
    } catch (py::error_already_set& e) {
        py::module_ sys = py::module_::import("sys");
        if (!e.matches(PyExc_Exception) || !sys.attr("excepthook").is(sys.attr("__excepthook__"))) {
            e.restore();
            add_traceback_entry(g, name);
            throw py::error_already_set();
        }
        py::object lines = py::module_::import("traceback").attr("format_exception")(*exc_info(e));
        py::object who = attr_or(handler, "__qualname__", py::str(name));
        log_error(g, "Handler {} failed: {!r}\n{}", who, e.value(), py::str("").attr("join")(lines));
    }
}

py::object signal_slot(const Globals& g, const char* name, py::object handler) {
    // called as the methods are (and counted alike: its logging runs after the handler returned)
    return one_use_function(g, name, bind_front(&run_handler, g, name, handler));
}

}  // namespace

void init_bartender(py::object self, py::object treebase) {
    self.attr("treebase") = treebase;
    self.attr("workerThreads") = py::list();
}

void add_frame(ClassBuilder& c) {
    c.def("__init__", &init_bartender, py::arg("treebase"),
          "Bartender(treebase)\n\nMakes the controller of the host's data tree `treebase`, with no worker thread yet.");
}

// A menu action of the table: opens its dialog on the data tree, connected to its handler.
void open_dialog(const Globals& g, const DialogAction& a, py::object self) {
    py::object dialog = g[a.dialog](self.attr("treebase"));
    if (a.handler) dialog.attr("sig_start").attr("connect")(signal_slot(g, a.handler, self.attr(a.handler)));
    dialog.attr("show")();
}

void not_offered(py::object self) { raise(PyExc_NotImplementedError); }

void add_actions(ClassBuilder& c) {
    const Globals g = c.globals();
    for (const DialogAction& a : kDialogActions) {
        def_handler(c, a.action, bind_front(&open_dialog, g, a), a.doc);
    }
    for (const char* action : kNotImplemented) {
        c.def(action, &not_offered,
              (std::string(action) + "()\n\nNot offered: always raises NotImplementedError.").c_str());
    }
}

}  // namespace korvo::bartender
