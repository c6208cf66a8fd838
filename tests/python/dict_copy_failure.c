/* Fails one allocation made inside PyDict_Copy on request, for tests. */
#define _GNU_SOURCE
#include <Python.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>

static PyMemAllocatorEx base;
static char *copy_begin, *copy_end; /* the code of PyDict_Copy */
static long skip = -1; /* allocations inside PyDict_Copy to let through before one fails; -1: none fails */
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
    if (skip < 0 || !inside_dict_copy()) return 0;
    if (skip-- > 0) return 0;
    fired = 1;
    return 1;
}

static void *hook_malloc(void *ctx, size_t size) { return fail_now() ? NULL : base.malloc(base.ctx, size); }
static void *hook_calloc(void *ctx, size_t n, size_t size) { return fail_now() ? NULL : base.calloc(base.ctx, n, size); }
static void *hook_realloc(void *ctx, void *p, size_t size) { return fail_now() ? NULL : base.realloc(base.ctx, p, size); }
static void hook_free(void *ctx, void *p) { base.free(base.ctx, p); }

/* Puts the hook in front of the object allocator; 0 when PyDict_Copy cannot be found. */
int install(void) {
    Dl_info info;
    const ElfW(Sym) *symbol = NULL;
    void *frames[2];
    if (!dladdr1((void *)PyDict_Copy, &info, (void **)&symbol, RTLD_DL_SYMENT) || !symbol || !symbol->st_size) return 0;
    copy_begin = (char *)info.dli_saddr;
    copy_end = copy_begin + symbol->st_size;
    backtrace(frames, 2); /* loads the unwinder now, not inside an allocation */
    PyMem_GetAllocator(PYMEM_DOMAIN_OBJ, &base);
    PyMemAllocatorEx hook = {NULL, hook_malloc, hook_calloc, hook_realloc, hook_free};
    PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &hook);
    return 1;
}

/* From now on the allocation number `n` (from 0) made inside PyDict_Copy fails. */
void arm(long n) { skip = n; fired = 0; }

/* Stops failing; whether an allocation failed. */
int disarm(void) { skip = -1; return fired; }
