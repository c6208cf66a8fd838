/*
 * Gives a pending Python exception a traceback entry. An empty code object and a frame are built,
 * named after the failed handler, in the module's file, or in its name when __file__ is unusable.
 * The original exception is then restored before the entry is added.
 */
#include "traceback_entry.hpp"

#include <frameobject.h>

namespace korvo::bartender {

void add_traceback_entry(const bind::Globals& g, const char* function) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyObject* file = PyObject_GetAttrString(g.module().ptr(), "__file__");
    if (!file || !PyUnicode_Check(file)) {
        PyErr_Clear();
        Py_XDECREF(file);
        file = PyUnicode_FromString(g.name().c_str());
    }
    const char* file_name = file ? PyUnicode_AsUTF8(file) : nullptr;
    PyCodeObject* code = file_name ? PyCode_NewEmpty(file_name, function, 1) : nullptr;
    PyFrameObject* frame = code ? PyFrame_New(PyThreadState_Get(), code, g.module().attr("__dict__").ptr(), nullptr)
                                : nullptr;
    PyErr_Clear();  // a failure here must not replace the handler's exception
    PyErr_Restore(type, value, tb);
    // Without a frame, the exception is raised with no added entry.
    if (frame) PyTraceBack_Here(frame);
    Py_XDECREF(frame);
    Py_XDECREF(code);
    Py_XDECREF(file);
}

}  // namespace korvo::bartender
