// The point set's crop and clip keep the vertexes a selection flags through
// `keep_vertexes`; a label set keeps the same texts with them, so texts and
// points never fall out of step, and its text visuals show what is kept.
#include <pybind11/numpy.h>

#include <algorithm>
#include <string>

#include "bind/arrays.hpp"
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "bind/row_cutter.hpp"
#include "label.hpp"

namespace korvo::label {

using namespace korvo::bind;

namespace {


// The texts once, as they stand: an array as it is (it cannot grow), any
// other sequence as a new list, so its length and its items agree.
py::object text_snapshot(const Globals& g, py::handle texts) {
    if (py::isinstance(texts, g["np"].attr("ndarray"))) return py::reinterpret_borrow<py::object>(texts);
    return new_list(texts);
}

// The texts of `snapshot` (n of them) that `flags` (n flags) keep, in order:
// an array stays an array (cut natively when it holds no objects), a list
// gives a list (the snapshot itself, a list of our own, when all are kept).
py::object kept_texts(const Globals& g, py::handle snapshot, const Flags& flags) {
    if (!py::isinstance<py::list>(snapshot)) return RowCutter(g, flags.attr("copy")())(py::reinterpret_borrow<py::object>(snapshot));
    const bool* keep = flags.data();
    const auto n = static_cast<std::size_t>(flags.size());
    const auto count = static_cast<std::size_t>(std::count(keep, keep + n, true));
    if (count == n) return py::reinterpret_borrow<py::object>(snapshot);
    py::list kept(count);
    for (std::size_t i = 0, k = 0; i < n; ++i) {
        if (keep[i]) PyList_SET_ITEM(kept.ptr(), k++, Py_NewRef(PyList_GET_ITEM(snapshot.ptr(), i)));
    }
    return kept;
}

// A text visual takes a list of texts only when every one is a str (and
// draws nothing else): refused here, before anything is cut.
void check_showable(py::handle self, py::handle kept) {
    if (py::len(self.attr("vs2d")) == 0 && py::len(self.attr("vs3d")) == 0) return;
    for (py::handle text : new_list(kept)) {
        if (!PyUnicode_Check(text.ptr())) {
            raise_fmt(PyExc_TypeError, "A label text must be a str to be shown, not {}", Py_TYPE(text.ptr())->tp_name);
        }
    }
}

}  // namespace

// Other threads may edit the set while the point set's cut runs (it
// releases the GIL): the texts and the selection are taken once, before
// it, and the texts are cut with the very flags the vertexes were cut by.
void keep_vertexes(const Globals& g, py::object self, py::object selection) {
    py::object record = self.attr("vertexes");
    const py::object xyz = record["xyz"];
    if (xyz.is_none()) {
        g["Point"].attr("keep_vertexes")(self, selection);  // no vertexes: the point set refuses
        return;
    }
    vertex_rows(xyz);
    const auto n = static_cast<py::ssize_t>(py::len(xyz));
    py::object texts = record["label"];
    if (!texts.is_none()) {
        texts = text_snapshot(g, texts);
        const auto count = static_cast<py::ssize_t>(py::len(texts));
        if (count != n) {
            raise_fmt(PyExc_ValueError, "The label set holds {} texts for {} vertexes: they cannot be kept in step",
                      count, n);
        }
    }
    const Flags keep = flags_copy(selection, n, "selection", "vertex");
    py::object kept;
    if (!texts.is_none()) {
        kept = kept_texts(g, texts, keep);
        check_showable(self, kept);
    }
    // It refuses flags of another length than the vertexes it finds
    // (replaced meanwhile), so once it has cut, they fit the texts.
    g["Point"].attr("keep_vertexes")(self, keep);
    if (texts.is_none()) return;

    const bool none_kept = py::len(kept) == 0;
    record["label"] = kept;
    for (const char* viewers : {"vs2d", "vs3d"}) {
        for (py::handle visual : values_of(self.attr(viewers))) {
            // colours per text (from a property) stay with their texts;
            // with no text left, any one colour stands for them
            py::object rgba = visual.attr("color").attr("rgba");
            if (n > 1 && py::len(rgba) == static_cast<size_t>(n)) {
                visual.attr("color") = none_kept ? rgba[py::int_(0)] : rgba[keep.attr("copy")()];
            }
            visual.attr("text") = kept;
        }
    }
}

void add_cuts(ClassBuilder& c) {
    c.def("keep_vertexes", bind_front(&keep_vertexes, c.globals()), py::arg("selection"),
          "Keep only the vertexes that `selection` flags (one bool per vertex), and their texts with them.\n"
          "\n"
          "As the point set's keep_vertexes, the text visuals then show the kept texts. Raises ValueError when\n"
          "the texts are not one per vertex, TypeError when a kept text to be shown is not a str; nothing\n"
          "changes then.");
}

}  // namespace korvo::label
