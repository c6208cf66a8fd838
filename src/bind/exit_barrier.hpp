// Calls in flight and the interpreter's exit.
//
// CPython 3.11 ends a thread that takes the GIL back once finalisation has
// begun by unwinding it (pthread_exit): the py::object destructors of the
// frames it leaves then run without the GIL while the exiting thread collects
// garbage. Any Python a method calls may release the GIL (numpy on large
// arrays, SQLite's commit, a thread switch), so no frame of these modules may
// be on any thread then. Every call of the modules' functions runs inside a
// CallScope, and a callback that atexit runs before finalisation begins
// waits, without the GIL, until no call is in flight:
//   - a thread that begins a call after that is parked for good with the GIL
//     released, as CPython 3.14 parks such threads; nested calls of a thread
//     already inside one run on;
//   - the thread that runs the exit is never parked. While it is inside a
//     call, the calls of other threads run too (they may be what it waits
//     for: joblib's workers, a store's helper threads), and when its call
//     ends it waits again until theirs have ended;
//   - calls that never end hold the exit about 30 s in all; then the host's
//     logger warns and the exit goes on.
// The state is one per process, shared by the ten modules.
#pragma once

#include <pybind11/pybind11.h>

namespace korvo::bind {

// Counts the call it lives in (every call of a function of the modules
// makes one first, see native_calls.hpp). Parks the thread when the call may
// not begin; refuses it with MemoryError when the thread's count has no room.
class CallScope {
public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

// Joins this module to the process's barrier; the first module to load makes
// it and registers its atexit callback. Run once per module initialisation.
void install_exit_barrier();

}  // namespace korvo::bind
