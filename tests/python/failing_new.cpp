// Fails operator new for tests: preloaded (LD_PRELOAD) into a child
// interpreter, it takes the place of the C++ library's operator new for
// every library of the process. failing_allocator.c arms it on the thread
// of a call from the moment it failed an allocation of the interpreter until
// the call ends; armed, every operator new made while a Python error is
// pending fails: C++ code that holds the interpreter's MemoryError finds no
// memory either. The pending error is read only while the thread holds the
// GIL: with the GIL released the thread has no current state to read (the
// interpreter's PyErr_Occurred would dereference none), and no Python error
// is pending for code that runs without the interpreter.
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The interpreter's, found in the process that preloads this library.
extern "C" void* PyErr_Occurred() __attribute__((weak));
extern "C" int PyGILState_Check() __attribute__((weak));

namespace {

std::atomic<bool> armed{false};
pthread_t armed_thread;

void* allocate(std::size_t size) {
    if (armed.load() && pthread_equal(pthread_self(), armed_thread) && PyGILState_Check() && PyErr_Occurred()) {
        throw std::bad_alloc();
    }
    for (;;) {
        if (void* made = std::malloc(size ? size : 1)) return made;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// Arms (on) or disarms the failure of operator new on the calling thread.
extern "C" void failing_new_arm(int on) {
    if (on) armed_thread = pthread_self();
    armed.store(on != 0);
}
