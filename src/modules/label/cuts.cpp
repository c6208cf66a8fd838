// The point set's crop and clip keep the vertexes a selection flags through
// `keep_vertexes`; a label set keeps the same texts with them, so texts and
// points never fall out of step, and its text visuals show what is kept.
#include <string>

#include "bind/errors.hpp"
#include "bind/pyops.hpp"
#include "label.hpp"

namespace korvo::label {

using namespace korvo::bind;

namespace {

// The texts flagged in `selection`, in their order: an array stays an array,
// any other sequence becomes a list.
py::object kept_texts(const Globals& g, py::object texts, py::object selection) {
    if (py::isinstance(texts, g["np"].attr("ndarray"))) return texts[selection];
    py::list kept;
    auto flag = selection.begin();
    for (auto text : texts) {
        if (truth(*flag)) kept.append(text);
        ++flag;
    }
    return kept;
}

}  // namespace

void add_cuts(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def(
        "keep_vertexes",
        [g](py::object self, py::object selection) {
            py::object record = self.attr("vertexes");
            py::object texts = record["label"];
            const py::object xyz = record["xyz"];
            py::ssize_t n = -1;  // no vertexes: the point set refuses
            if (!xyz.is_none()) {
                n = static_cast<py::ssize_t>(py::len(xyz));
                if (!texts.is_none() && static_cast<py::ssize_t>(py::len(texts)) != n) {
                    raise(PyExc_ValueError, "The label set holds " + std::to_string(py::len(texts)) +
                                                " texts for " + std::to_string(n) +
                                                " vertexes: they cannot be kept in step");
                }
            }
            g["Point"].attr("keep_vertexes")(self, selection);
            if (texts.is_none()) return;

            py::object kept = kept_texts(g, texts, selection);
            record["label"] = kept;
            for (const char* viewers : {"vs2d", "vs3d"}) {
                for (auto item : py::dict(self.attr(viewers))) {
                    py::object visual = py::reinterpret_borrow<py::object>(item.second);
                    // colours per text (from a property) stay with their texts
                    py::object rgba = visual.attr("color").attr("rgba");
                    if (n > 1 && py::len(rgba) == static_cast<size_t>(n)) visual.attr("color") = rgba[selection];
                    visual.attr("text") = kept;
                }
            }
        },
        py::arg("selection"));
}

}  // namespace korvo::label
