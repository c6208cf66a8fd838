/* Fails one allocation on request, for tests: the one with a given number
   made during a call, inside PyDict_Copy only (install) or anywhere
   (install_for_calls); call_failing makes the call, failed says whether an
   allocation failed. Load it with ctypes.PyDLL: its calls need the GIL. */
#define _GNU_SOURCE
#include <Python.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>

enum { MEM, OBJ }; /* the domains hooked: PyMem_Malloc's and the object allocator */
static PyMemAllocatorEx base[2];
static int hooked[2];
static char *copy_begin, *copy_end; /* the code of PyDict_Copy */
static long skip = -1; /* allocations to let through before one fails; -1: none fails */
static int in_dict_copy_only = 1; /* whether only allocations inside PyDict_Copy count */
static int fired;

static int inside_dict_copy(void) {
    void *frames[8];
    int n = backtrace(frames, 8);
    for (int i = 1; i < n; ++i) {
        if ((char *)frames[i] > copy_begin && (char *)frames[i] <= copy_end) return 1;
    }
    return 0;
}

static int fail_now(void) {
    if (skip < 0 || (in_dict_copy_only && !inside_dict_copy())) return 0;
    if (skip-- > 0) return 0;
    fired = 1;
    return 1;
}

static void *hook_malloc(void *ctx, size_t size) {
    PyMemAllocatorEx *b = ctx;
    return fail_now() ? NULL : b->malloc(b->ctx, size);
}
static void *hook_calloc(void *ctx, size_t n, size_t size) {
    PyMemAllocatorEx *b = ctx;
    return fail_now() ? NULL : b->calloc(b->ctx, n, size);
}
static void *hook_realloc(void *ctx, void *p, size_t size) {
    PyMemAllocatorEx *b = ctx;
    return fail_now() ? NULL : b->realloc(b->ctx, p, size);
}
static void hook_free(void *ctx, void *p) {
    PyMemAllocatorEx *b = ctx;
    b->free(b->ctx, p);
}

static void hook(PyMemAllocatorDomain domain, int i) {
    if (hooked[i]) return;
    PyMem_GetAllocator(domain, &base[i]);
    PyMemAllocatorEx hook = {&base[i], hook_malloc, hook_calloc, hook_realloc, hook_free};
    PyMem_SetAllocator(domain, &hook);
    hooked[i] = 1;
}

/* Puts the hook in front of the object allocator; 0 when PyDict_Copy cannot be found. */
int install(void) {
    Dl_info info;
    const ElfW(Sym) *symbol = NULL;
    void *frames[2];
    if (!dladdr1((void *)PyDict_Copy, &info, (void **)&symbol, RTLD_DL_SYMENT) || !symbol || !symbol->st_size) return 0;
    copy_begin = (char *)info.dli_saddr;
    copy_end = copy_begin + symbol->st_size;
    backtrace(frames, 2); /* loads the unwinder now, not inside an allocation */
    hook(PYMEM_DOMAIN_OBJ, OBJ);
    return 1;
}

/* install(), and the hook in front of PyMem_Malloc too. */
int install_for_calls(void) {
    if (!install()) return 0;
    hook(PYMEM_DOMAIN_MEM, MEM);
    return 1;
}

/* callable() with the allocation number `n` (from 0) that the call makes (inside PyDict_Copy when
   `in_dict_copy` is set) failing: its result, or null with its error set. With the GIL. */
PyObject *call_failing(long n, int in_dict_copy, PyObject *callable) {
    in_dict_copy_only = in_dict_copy;
    skip = n;
    fired = 0;
    PyObject *result = PyObject_CallNoArgs(callable);
    skip = -1;
    return result;
}

/* Whether an allocation failed in the last call_failing. */
int failed(void) { return fired; }
