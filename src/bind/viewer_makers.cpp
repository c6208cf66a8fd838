/*
 * Registers the two viewer makers on a class, binding one shared keeper with each variant's name,
 * store and dimension and a docstring built from `what`.
 */
#include "viewer_makers.hpp"

#include <string>
#include <tuple>

namespace korvo::bind {

namespace {

// self.<store>[parent] = self.<maker>(dim=dim)
void keep_made_visual(const char* maker, const char* store, int dim, py::object self, py::object parent) {
    // Looking the maker up on self by name reaches a subclass's override; the visual is stored
    // under the parent key.
    self.attr(store)[parent] = self.attr(maker)(py::arg("dim") = dim);
}

}  // namespace

void def_viewer_makers(ClassBuilder& c, const char* maker, const char* what) {
    for (const auto& [name, store, dim, shown] :
         {std::make_tuple("make_vs2d", "vs2d", 2, "2D"), std::make_tuple("make_vs3d", "vs3d", 3, "3D")}) {
        const std::string doc = std::string("Make the ") + shown + " " + what +
                                " visual for the viewer named `parent`, kept in `" + store + "[parent]`.";
        c.def(name, bind_front(&keep_made_visual, maker, store, dim), py::arg("parent") = "viewer", doc.c_str());
    }
}

}  // namespace korvo::bind
