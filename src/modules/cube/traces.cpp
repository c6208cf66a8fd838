// Trace lists: one row per node of the cube's inline/crossline grid, by line
// numbers and by map coordinates; made on first request and then kept.
#include <vector>

#include <pybind11/numpy.h>

#include "bind/errors.hpp"
#include "bind/gil.hpp"
#include "bind/pyops.hpp"
#include "cube.hpp"
#include "kernels/volume.hpp"

namespace korvo::cube {

using namespace korvo::bind;

namespace {

// A cube whose records change under every making gets no list.
constexpr int kMakings = 8;
constexpr const char* kChanging = "The cube's records kept changing while its trace list was made";

// What a line-number list is made from: the counts and the first numbers and
// steps of the volume index.
struct LineGrid {
    long long nil = 0, nxl = 0;
    double il_first = 0, il_step = 0, xl_first = 0, xl_step = 0;
    bool operator==(const LineGrid& o) const {
        return nil == o.nil && nxl == o.nxl && il_first == o.il_first && il_step == o.il_step &&
               xl_first == o.xl_first && xl_step == o.xl_step;
    }
    py::tuple note() const { return py::make_tuple(nil, nxl, il_first, il_step, xl_first, xl_step); }
};

LineGrid line_grid(py::handle vidx) {
    LineGrid grid;
    grid.nil = sample_count(vidx, "IL_AMNT", "volume index");
    grid.nxl = sample_count(vidx, "XL_AMNT", "volume index");
    grid.xl_first = finite_double(vidx, "XL_FRST", "volume index");
    grid.xl_step = finite_double(vidx, "XL_NCRT", "volume index");
    grid.il_first = finite_double(vidx, "IL_FRST", "volume index");
    grid.il_step = finite_double(vidx, "IL_NCRT", "volume index");
    if (static_cast<double>(grid.nil) * static_cast<double>(grid.nxl) > 4.0e12) {
        raise(PyExc_ValueError, "The volume index counts too many traces for a trace list");
    }
    return grid;
}

// Each kept list carries, in a hidden attribute beside it (kLnFrom,
// kXyFrom), what it was made from: the line-number list the grid of the
// volume index (the numbers, so a record changed in place counts too), the
// map list the line-number list and the survey object. A list is handed out
// only while that still holds.

// Whether a note names what `made_from` names: the same numbers, or the
// very objects (a list and a survey are compared by identity).
bool same_source(py::handle note, const py::tuple& made_from) {
    if (!py::isinstance<py::tuple>(note) || py::len(note) != py::len(made_from)) return false;
    for (size_t k = 0; k < py::len(made_from); ++k) {
        py::object held = py::reinterpret_borrow<py::tuple>(note)[k], now = made_from[k];
        if (!held.is(now) && !(is_real(held) && is_real(now) && compare(held, now, Py_EQ))) return false;
    }
    return true;
}

// `obj.<name>`, or null when it cannot be read (absent, or its property
// raised); a MemoryError is raised. The failure is judged and cleared with
// the interpreter's own calls: pybind11's taking of an error looks up
// `__notes__` on it, and a MemoryError of that lookup is printed and dropped.
py::object readable_attr(py::handle obj, const char* name) {
    PyObject* value = PyObject_GetAttrString(obj.ptr(), name);
    if (value) return py::reinterpret_steal<py::object>(value);
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw_error();
    PyErr_Clear();
    return py::object();
}

// `self.<name>` when `self.<from>` names `made_from`; null when either is
// absent, cannot be read (counts as absent) or the list is stale. Running
// out of memory is no absence: the MemoryError goes on.
py::object kept_list(py::handle self, const char* name, const char* from, const py::tuple& made_from) {
    py::object note = readable_attr(self, from);
    if (!note) return py::object();
    py::object list = readable_attr(self, name);
    if (!list) return py::object();
    return same_source(note, made_from) ? list : py::object();
}

// `self.<name>` as it stands, made again by `self.<maker>()` while it does
// not carry `made_from()` (another thread may change the cube meanwhile).
template <class MadeFrom>
py::object current_list(py::object self, const char* name, const char* from, const char* maker, MadeFrom made_from) {
    for (int attempt = 0; attempt < kMakings; ++attempt) {
        if (py::object list = kept_list(self, name, from, made_from())) return list;
        self.attr(maker)();
    }
    raise(PyExc_RuntimeError, kChanging);
}

// The list first, then the note, so that a reader between the two writes
// finds a stale note and makes the list again.
void keep_list(py::handle self, const char* name, const char* from, py::handle list, py::handle made_from) {
    self.attr(name) = list;
    self.attr(from) = made_from;
}

py::tuple xy_source(py::handle traces_ln, py::handle survey) {
    return py::make_tuple(traces_ln, survey);
}

}  // namespace

void drop_trace_lists(py::object self) {
    for (const char* name : trace_list_attributes) {
        if (has_attr(self, name)) py::delattr(self, name);
    }
}

void make_traces_ln(py::object self) {
    for (int attempt = 0;; ++attempt) {
        py::object vidx = self.attr("dict_vidx");
        const LineGrid grid = line_grid(vidx);
        py::array_t<std::int32_t> traces(std::vector<py::ssize_t>{static_cast<py::ssize_t>(grid.nil * grid.nxl), 2});
        std::int32_t* out = traces.mutable_data();
        without_gil([&] {
            volume::trace_numbers(grid.il_first, grid.il_step, grid.nil, grid.xl_first, grid.xl_step, grid.nxl, out);
        });
        py::object now = self.attr("dict_vidx");
        if (now.is(vidx) && line_grid(now) == grid) {
            keep_list(self, "traces_ln", kLnFrom, traces, grid.note());
            return;
        }
        if (attempt + 1 == kMakings) raise(PyExc_RuntimeError, kChanging);
    }
}

py::object get_traces_ln(py::object self) {
    return current_list(self, "traces_ln", kLnFrom, "make_traces_ln",
                        [&] { return line_grid(self.attr("dict_vidx")).note(); });
}

void make_traces_xy(const Globals& g, py::object self) {
    for (int attempt = 0;; ++attempt) {
        py::object survey = self.attr("survey");
        py::object traces_ln = self.attr("get_traces_ln")();
        py::object traces_xy = g["ln2xy"](traces_ln, py::arg("survey") = survey);
        if (py::object(self.attr("survey")).is(survey) && attr_or(self, "traces_ln", py::none()).is(traces_ln)) {
            keep_list(self, "traces_xy", kXyFrom, traces_xy, xy_source(traces_ln, survey));
            return;
        }
        if (attempt + 1 == kMakings) raise(PyExc_RuntimeError, kChanging);
    }
}

py::object get_traces_xy(py::object self) {
    return current_list(self, "traces_xy", kXyFrom, "make_traces_xy", [&] {
        py::object survey = self.attr("survey");
        return xy_source(self.attr("get_traces_ln")(), survey);
    });
}

void add_traces(ClassBuilder& c) {
    const Globals g = c.globals();
    // A list is made without the GIL (line numbers) or through Python (map
    // coordinates), and another thread may move or rebuild the cube
    // meanwhile: it is stored only when the records it was made from are
    // still the cube's, else made again.
    c.def("make_traces_ln", &make_traces_ln,
          "Set `traces_ln`, the line numbers of every trace of the cube, replacing any list held.\n"
          "\n"
          "An (IL_AMNT * XL_AMNT) x 2 int32 array of [inline, crossline] rows, inline-major (the crossline\n"
          "varies fastest), numbers truncated toward zero. Raises KeyError, TypeError or ValueError for a\n"
          "volume index without whole counts and finite numbers, ValueError for too many traces, RuntimeError\n"
          "when the cube's records keep changing while the list is made (it is stored only while they are\n"
          "the ones it was made from).");
    c.def("get_traces_ln", &get_traces_ln,
          py::doc("traces LN array, [ILNO, XLNO] for each trace\n\n"
                  "Made on the first call and kept; made again once the line grid of `dict_vidx` differs from\n"
                  "the one it was made from (a new record, or the record changed in place). Two calls between\n"
                  "which nothing changed return the same array."));
    c.def("make_traces_xy", bind_front(&make_traces_xy, g),
          "Set `traces_xy`, the map coordinates of every trace: an n x 2 array of [X, Y] rows in the order of\n"
          "get_traces_ln(), converted on the cube's survey. Raises RuntimeError when the cube keeps changing\n"
          "while the list is made.");
    c.def("get_traces_xy", &get_traces_xy,
          py::doc("traces XY array, [X, Y] for each trace\n\n"
                  "Made on the first call and kept; made again once the line-number list (get_traces_ln()) or\n"
                  "the survey object differs from what it was made from."));
}

}  // namespace korvo::cube
