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
};

// The Voxet export differs only in turning its comma-separated names into a list.
constexpr Export kSingleProperty[] = {
    {"export_parms_worker", "write_ost_parms"},
    {"export_segy_worker", "write_segy"},
    {"export_javaseis_worker", "write_javaseis"},
};

}  // namespace

void add_cube_exports(ClassBuilder& c) {
    const Globals g = c.globals();

    auto single = [&](const Export& e) {
        c.def(e.worker,
              with_traceback(g, e.worker,
                             [e](py::object self, py::object cube_name, py::object prop_name, py::object file_name) {
                                 py::object cube = self.attr("treebase").attr("object_data")[cube_name];
                                 cube.attr(e.writer)(file_name, prop_name);
                             }),
              py::arg("cube_name"), py::arg("prop_name"), py::arg("file_name"));
    };

    single(kSingleProperty[0]);
    c.def("export_voxet_worker",
          with_traceback(g, "export_voxet_worker",
                         [](py::object self, py::object cube_name, py::object prop_names, py::object file_name) {
                             py::list names;
                             for (auto piece : prop_names.attr("split")(",")) names.append(piece.attr("strip")());
                             py::object cube = self.attr("treebase").attr("object_data")[cube_name];
                             cube.attr("write_voxet")(file_name, names);
                         }),
          py::arg("cube_name"), py::arg("prop_names"), py::arg("file_name"));
    single(kSingleProperty[1]);
    single(kSingleProperty[2]);
}

}  // namespace korvo::bartender
