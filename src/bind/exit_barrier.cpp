#include "exit_barrier.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "gil.hpp"
#include "globals.hpp"

namespace korvo::bind {

namespace {

using Clock = std::chrono::steady_clock;

// How long the exit waits for calls in flight, over all its waits.
constexpr std::chrono::nanoseconds kExitWait = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(1);

// Every field but depth_key is read without the GIL by a waiting exit; all are
// written with the GIL held, except after a fork (one thread left).
struct Barrier {
    std::atomic<bool> closing{false};
    std::atomic<long> in_flight{0};      // threads inside a call, the exit thread included
    std::atomic<bool> exit_call{false};  // the exit thread is inside a call
    std::atomic<pthread_t> exit_thread{};
    std::atomic<std::int64_t> wait_left{kExitWait.count()};
    std::atomic<bool> warned{false};
    pthread_key_t depth_key{};  // this thread's call depth
};

// Made by the first module to load, shared through pybind11's internals by
// every module of the process (each module is its own library with its own
// copy of this code), and kept for the life of the process.
constexpr const char* kSharedName = "korvo_plugins.exit_barrier.1";
Barrier* barrier = nullptr;

long depth(const Barrier& b) {
    return static_cast<long>(reinterpret_cast<std::intptr_t>(pthread_getspecific(b.depth_key)));
}
bool set_depth(const Barrier& b, long d) {
    return pthread_setspecific(b.depth_key, reinterpret_cast<void*>(static_cast<std::intptr_t>(d))) == 0;
}

bool on_exit_thread(const Barrier& b) { return b.closing && pthread_equal(b.exit_thread, pthread_self()); }

bool drained(const Barrier& b) { return b.in_flight - (b.exit_call ? 1 : 0) <= 0; }

void warn_still_running(const Barrier& b) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kExitWait).count();
    const Globals host(py::module_::import("korvo.utils.logger"));
    log_warning(host, "The exit goes on after {} s with calls of korvo_plugins still running: {}", seconds,
                b.in_flight - (b.exit_call ? 1 : 0));
}

// Waits, without the GIL, until the exit thread is the only one inside a
// call or the exit's time is spent; warns once when it is spent.
void wait_for_others(Barrier& b) {
    if (drained(b)) return;
    if (b.wait_left > 0) {
        std::optional<py::gil_scoped_release> released;
        if (holds_gil()) released.emplace();
        auto last = Clock::now();
        while (!drained(b) && b.wait_left > 0) {
            std::this_thread::sleep_for(kPoll);
            const auto now = Clock::now();
            b.wait_left -= std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
            last = now;
        }
    }
    if (!drained(b) && !b.warned.exchange(true)) warn_still_running(b);
}

// The atexit callback: from now on only the exit thread begins calls.
void close_for_exit(Barrier& b) {
    b.exit_thread = pthread_self();
    b.exit_call = depth(b) > 0;
    b.closing = true;
    wait_for_others(b);
}

// A forked child keeps only the thread that forked, and its own exit to come.
void after_fork_in_child() {
    Barrier& b = *barrier;
    b.closing = false;
    b.exit_call = false;
    b.in_flight = depth(b) > 0 ? 1 : 0;
    b.wait_left = kExitWait.count();
    b.warned = false;
}

[[noreturn]] void park_without_gil() {
    PyEval_SaveThread();
    park_thread();
}

}  // namespace

CallScope::CallScope() {
    Barrier& b = *barrier;
    const long d = depth(b);
    if (d == 0) {
        const bool exit_thread = on_exit_thread(b);
        if (b.closing && !exit_thread && !b.exit_call) park_without_gil();
        ++b.in_flight;
        if (exit_thread) b.exit_call = true;
    }
    if (!set_depth(b, d + 1)) {  // a first value of this thread found no memory
        if (d == 0) {
            if (on_exit_thread(b)) b.exit_call = false;
            --b.in_flight;
        }
        throw std::bad_alloc();
    }
}

CallScope::~CallScope() {
    Barrier& b = *barrier;
    const long d = depth(b) - 1;
    set_depth(b, d);  // no allocation: the thread's value exists
    if (d > 0) return;
    --b.in_flight;
    if (!on_exit_thread(b)) return;
    b.exit_call = false;
    try {
        wait_for_others(b);
    } catch (py::error_already_set& e) {  // the warning could not be logged
        e.discard_as_unraisable("korvo_plugins exit");
    } catch (const std::exception&) {  // nor formatted: the exit goes on without it
    }
}

void install_exit_barrier() {
    if (barrier) return;  // the same library loaded under a second name
    auto* shared = static_cast<Barrier*>(py::get_shared_data(kSharedName));
    if (!shared) {
        auto made = std::make_unique<Barrier>();
        if (pthread_key_create(&made->depth_key, nullptr) != 0) throw std::bad_alloc();
        Barrier* b = made.get();
        // Registered at load, where the modules otherwise only make their
        // classes: without it a thread inside a method when the host ends
        // crashes the interpreter's exit (see exit_barrier.hpp).
        py::module_::import("atexit").attr("register")(
            py::cpp_function([b] { close_for_exit(*b); }, py::name("korvo_plugins_exit")));
        shared = made.release();  // for the life of the process: the callback holds it
        py::set_shared_data(kSharedName, shared);
        if (pthread_atfork(nullptr, nullptr, after_fork_in_child) != 0) throw std::bad_alloc();
    }
    barrier = shared;
}

}  // namespace korvo::bind
