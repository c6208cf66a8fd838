/* Fails one allocation on request, for tests: the one with a given number
   made during a call, counting only those of one scope: made inside
   PyDict_Copy, made anywhere, or made by the modules themselves (by a call
   of the interpreter's C API straight from a library of korvo_plugins, no
   Python code run in between: what the modules must check). install puts
   the hook in front of the object allocator and PyMem_Malloc and learns
   where the copy's code allocates (see learn_copy_sites);
   call_failing makes the call, failed says whether an allocation failed.
   With failing_new.cpp preloaded, operator new fails too while the error of
   a failed allocation is pending (see there). Load it with ctypes.PyDLL: its calls need
   the GIL. */
#define _GNU_SOURCE
#include <Python.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <string.h>

enum { MEM, OBJ }; /* the domains hooked: PyMem_Malloc's and the object allocator */
enum { ANYWHERE, IN_DICT_COPY, BY_MODULES }; /* the scopes an allocation is counted in */

typedef struct {
    char *begin, *end;
} Code;

static PyMemAllocatorEx base[2];
static int hooked[2];
static Code dict_copy, eval_loop; /* PyDict_Copy; the loop that runs Python code */
/* The places in the interpreter's code where a copy of a dict calls what
   allocates: PyDict_Copy may hand the copy to code of its own that no symbol
   names (a tail call leaves PyDict_Copy off the stack), so these are learned
   by watching copies (learn_copy_sites). */
enum { MAX_SITES = 64, LEARNING_COPIES = 200 };
static void *copy_sites[MAX_SITES];
static int copy_site_count, learning;
static void *interpreter, *helper;  /* the load addresses of the interpreter's code and of this library */
static long skip = -1; /* allocations to let through before one fails; -1: none fails */
static int scope = IN_DICT_COPY;
static int fired;
static void (*arm_new)(int); /* failing_new.cpp's failing_new_arm, when it is preloaded */

static int inside(const Code *code, const void *pc) {
    return (const char *)pc > code->begin && (const char *)pc <= code->end;
}

static int is_copy_site(const void *pc) {
    for (int k = 0; k < copy_site_count; ++k) {
        if (copy_sites[k] == pc) return 1;
    }
    return 0;
}

static int inside_dict_copy(void) {
    void *frames[16];
    int n = backtrace(frames, 16);
    for (int i = 1; i < n; ++i) {
        if (inside(&dict_copy, frames[i]) || is_copy_site(frames[i])) return 1;
    }
    return 0;
}

/* While a copy is watched: keeps the outermost frame of the interpreter
   under the watching call of this library, the place in the copy's code
   whose call led to this allocation. */
static void learn_copy_site(void) {
    void *frames[32];
    int n = backtrace(frames, 32);
    void *site = NULL;
    int left_helper = 0; /* past the hook's own frames */
    for (int i = 1; i < n; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info)) return;
        if (info.dli_fbase == helper) {
            if (left_helper) break; /* the watching call */
            continue;
        }
        left_helper = 1;
        if (info.dli_fbase != interpreter) return;
        site = frames[i];
    }
    if (site && !is_copy_site(site) && copy_site_count < MAX_SITES) copy_sites[copy_site_count++] = site;
}

/* Whether the nearest caller outside the interpreter is a library of
   korvo_plugins, with no Python code run in between. */
static int made_by_modules(void) {
    void *frames[64];
    int n = backtrace(frames, 64);
    for (int i = 1; i < n; ++i) {
        Dl_info info;
        if (inside(&eval_loop, frames[i]) || !dladdr(frames[i], &info)) return 0;
        if (info.dli_fbase == interpreter || info.dli_fbase == helper) continue;
        return info.dli_fname && strstr(info.dli_fname, "/korvo_plugins/") != NULL;
    }
    return 0;
}

static int counted(void) {
    switch (scope) {
        case IN_DICT_COPY: return inside_dict_copy();
        case BY_MODULES: return made_by_modules();
        default: return 1;
    }
}

static int fail_now(void) {
    if (learning) {
        learn_copy_site();
        return 0;
    }
    if (skip < 0 || !counted()) return 0;
    if (skip-- > 0) return 0;
    fired = 1;
    if (arm_new) arm_new(1);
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

/* The code of the exported function at `address`; 0 when it cannot be found. */
static int code_of(void *address, Code *code, void **library) {
    Dl_info info;
    const ElfW(Sym) *symbol = NULL;
    if (!address || !dladdr1(address, &info, (void **)&symbol, RTLD_DL_SYMENT) || !symbol || !symbol->st_size)
        return 0;
    code->begin = (char *)info.dli_saddr;
    code->end = code->begin + symbol->st_size;
    if (library) *library = info.dli_fbase;
    return 1;
}

/* Copies dicts of the shapes a copy takes its several ways with (empty,
   small, large, with many entries deleted), learning where the copy's code
   allocates in the domains hooked. 0 when a dict cannot be made or no
   allocation of a copy was seen: the failures would then never fire. */
static int learn_copy_sites(void) {
    int ok = 1;
    for (int shape = 0; shape < 4 && ok; ++shape) {
        PyObject *d = PyDict_New();
        const long size = shape == 0 ? 0 : shape == 1 ? 3 : 200;
        for (long k = 0; ok && d && k < size; ++k) {
            PyObject *key = PyLong_FromLong(k);
            ok = key && PyDict_SetItem(d, key, Py_None) == 0 && (shape < 3 || k < 10 || PyDict_DelItem(d, key) == 0);
            Py_XDECREF(key);
        }
        /* copies held at once, past the interpreter's free lists of dicts and keys */
        PyObject *copies[LEARNING_COPIES] = {NULL};
        learning = 1;
        for (int c = 0; d && ok && c < LEARNING_COPIES; ++c) {
            copies[c] = PyDict_Copy(d);
            ok = copies[c] != NULL;
        }
        learning = 0;
        for (int c = 0; c < LEARNING_COPIES; ++c) Py_XDECREF(copies[c]);
        ok = ok && d;
        Py_XDECREF(d);
    }
    if (!ok) PyErr_Clear();
    return ok && copy_site_count > 0;
}

/* Puts the hook in front of the object allocator and PyMem_Malloc (which
   holds a dict's keys from Python 3.13 on); 0 when the interpreter's code
   cannot be found or no allocation of a dict copy is seen. */
int install(void) {
    Dl_info own;
    void *frames[2];
    if (!code_of((void *)PyDict_Copy, &dict_copy, &interpreter) ||
        !code_of(dlsym(RTLD_DEFAULT, "_PyEval_EvalFrameDefault"), &eval_loop, NULL) ||
        !dladdr((void *)install, &own))
        return 0;
    helper = own.dli_fbase;
    arm_new = (void (*)(int))dlsym(RTLD_DEFAULT, "failing_new_arm");
    backtrace(frames, 2); /* loads the unwinder now, not inside an allocation */
    hook(PYMEM_DOMAIN_OBJ, OBJ);
    hook(PYMEM_DOMAIN_MEM, MEM);
    return learn_copy_sites();
}

/* callable() with the allocation number `n` (from 0) that the call makes in `in_scope` (0: anywhere,
   1: inside PyDict_Copy, 2: made by the modules) failing: its result, or null with its error set. */
PyObject *call_failing(long n, int in_scope, PyObject *callable) {
    scope = in_scope;
    skip = n;
    fired = 0;
    PyObject *result = PyObject_CallNoArgs(callable);
    skip = -1;
    if (arm_new) arm_new(0);
    return result;
}

/* Whether an allocation failed in the last call_failing. */
int failed(void) { return fired; }
