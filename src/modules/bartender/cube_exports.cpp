// Export handlers: look the cube up by name and call its own writer with the
// file name first, as the writers take it.
#include "bartender.hpp"
#include "traceback_entry.hpp"

namespace korvo::bartender {

using namespace korvo::bind;

namespace {

struct Export {
    const char* worker;
    const char* writer;
    const char* names;  // the argument naming the property or properties
    bool several;       // comma-separated names, handed on as a list
    const char* doc;
};

constexpr Export kExports[] = {
    {"export_parms_worker", "write_ost_parms", "prop_name", false,
     "export_parms_worker(cube_name, prop_name, file_name)\n\n"
     "Writes property `prop_name` of cube `cube_name` as Ostrel parameters and samples to `file_name`."},
    {"export_voxet_worker", "write_voxet", "prop_names", true,
     "export_voxet_worker(cube_name, prop_names, file_name)\n\n"
     "Writes the properties `prop_names` (comma-separated) of cube `cube_name` as Voxet to `file_name`."},
    {"export_segy_worker", "write_segy", "prop_name", false,
     "export_segy_worker(cube_name, prop_name, file_name)\n\n"
     "Writes property `prop_name` of cube `cube_name` as SEG-Y to `file_name`."},
    {"export_javaseis_worker", "write_javaseis", "prop_name", false,
     "export_javaseis_worker(cube_name, prop_name, file_name)\n\n"
     "Writes property `prop_name` of cube `cube_name` as a JavaSeis data set to `file_name`."},
};

}  // namespace

// An export of the table: the cube's own writer, file name first.
void export_worker(const Export& e, py::object self, py::object cube_name, py::object names, py::object file_name) {
    // Names are read before the cube is looked up.
    py::object props = e.several ? py::object(split_names(names)) : names;
    py::object cube = self.attr("treebase").attr("object_data")[cube_name];
    cube.attr(e.writer)(file_name, props);
}

void add_cube_exports(ClassBuilder& c) {
    const Globals g = c.globals();
    for (const Export& e : kExports) {
        def_handler(c, e.worker, bind_front(&export_worker, e), py::arg("cube_name"), py::arg(e.names),
                    py::arg("file_name"), e.doc);
    }
}

}  // namespace korvo::bartender
