// Native work without the GIL, and threads ended by the interpreter's exit.
//
// A thread that wants the GIL back once the interpreter is finalising is
// ended by CPython 3.11 through pthread_exit, which unwinds it with
// abi::__forced_unwind through every C++ frame: a noexcept frame or a
// catch (...) that does not rethrow turns that into std::terminate, and code
// run while unwinding has no GIL. So:
//   - the exit waits until no method is in flight (exit_barrier.hpp);
//   - kernels run through without_gil(), which parks the thread instead of
//     re-taking the GIL when finalisation began meanwhile (a call the exit
//     stopped waiting for);
//   - every catch (...) around calls into Python (restore_on_failure's too)
//     is preceded by `catch (abi::__forced_unwind&) { throw; }`, and
//     destructors that call Python first check holds_gil().
#pragma once

#include <cxxabi.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace korvo::bind {

// Py_IsFinalizing is public from Python 3.13; 3.11 and 3.12 name it _Py_IsFinalizing.
inline bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing();
#else
    return _Py_IsFinalizing();
#endif
}

// False on a thread being unwound by the interpreter's exit (it has no GIL).
inline bool holds_gil() { return PyGILState_Check(); }

// Blocks the calling thread for good, as newer interpreters do with threads
// that want the GIL after finalisation began: the process ends around it.
[[noreturn]] inline void park_thread() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

namespace detail {

class ReleasedGil {
public:
    ReleasedGil() : finalizing_before_(interpreter_finalizing()), state_(PyEval_SaveThread()) {}
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

    // Takes the GIL back, unless finalisation began while it was released
    // (the finalising thread itself, which released it, takes it back).
    void retake() {
        if (!finalizing_before_ && interpreter_finalizing()) park_thread();
        PyEval_RestoreThread(state_);
    }

private:
    bool finalizing_before_;
    PyThreadState* state_;
};

}  // namespace detail

// fn() run with the GIL released; its result, or its exception rethrown,
// once the GIL is back. fn must not touch Python objects.
template <class F>
std::invoke_result_t<F&> without_gil(F&& fn) {
    using R = std::invoke_result_t<F&>;
    detail::ReleasedGil gil;
    if constexpr (std::is_void_v<R>) {
        try {
            fn();
        } catch (...) {
            gil.retake();
            throw;
        }
        gil.retake();
    } else {
        std::optional<R> result;
        try {
            result.emplace(fn());
        } catch (...) {
            gil.retake();
            throw;
        }
        gil.retake();
        return std::move(*result);
    }
}

}  // namespace korvo::bind
