// Managers: each starts a host WorkerThread on its worker with the values the
// dialog emitted, keeps the thread in `workerThreads` and returns at once.
#include "bartender.hpp"
#include "traceback_entry.hpp"

namespace korvo::bartender {

using namespace korvo::bind;

namespace {

struct Manager {
    const char* manager;
    const char* worker;
    const char* doc;
};

constexpr Manager kManagers[] = {
    {"new_from_vidx_manager", "new_from_vidx_worker", " The manager dispatch the worker to non-GUI thread "},
    {"import_voxet_manager", "import_voxet_worker", nullptr},
    {"import_javaseis_manager", "import_javaseis_worker", nullptr},
    {"export_parms_manager", "export_parms_worker", nullptr},
    {"export_voxet_manager", "export_voxet_worker", nullptr},
    {"export_segy_manager", "export_segy_worker", nullptr},
    {"export_javaseis_manager", "export_javaseis_worker", nullptr},
};

}  // namespace

// A manager of the table: its worker on a new WorkerThread, kept in workerThreads.
void start_worker(const Globals& g, const Manager& m, py::object self, py::args args) {
    py::object bee = g["WorkerThread"](self.attr(m.worker), args);
    bee.attr("start")();
    self.attr("workerThreads").attr("append")(bee);
}

void add_dispatch(ClassBuilder& c) {
    const Globals g = c.globals();
    for (const Manager& m : kManagers) {
        // a null doc leaves __doc__ None
        def_handler(c, m.manager, bind_front(&start_worker, g, m), py::doc(m.doc));
    }
}

}  // namespace korvo::bartender
