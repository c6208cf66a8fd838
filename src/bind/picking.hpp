// Numpy side of picking by identifier colours (kernels/picking.hpp), shared
// by every queryable visual: the identifier colours of n items, and the
// guarded render of the pixels around a click with their decoding.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "globals.hpp"
#include "kernels/picking.hpp"
#include "pyclass.hpp"

namespace korvo::bind {

namespace py = pybind11;

// float32 array (n, 4): row k - 1 is the colour of identifier k.
py::array_t<float> identifier_colour_array(std::uint64_t n);

// A whole pick of one of n_items. The scene is drawn once into the region of
// `render_radius` pixels around the click with the visual showing its
// identifier colours, and the click_radius block at its centre is decoded: a
// wider render lets items that reach the click from further away be drawn
// (the library leaves out a point sprite whose centre lies outside the
// region). `show` puts the identifier colours on the visual and `restore` its
// own appearance back; blending is off for the render and on afterwards.
// Restoring runs whether the render succeeds or fails; a failure then
// propagates (a failure of restoring itself propagates in its place). Then
// `report(item - 1)` for the item at the click, or on a miss "No vertex is
// clicked" printed through the module's `print`.
void pick_and_report(const Globals& g, py::handle visual, py::handle canvas, py::handle event,
                     std::uint64_t n_items, const std::function<void()>& show, const std::function<void()>& restore,
                     const std::function<void(std::uint64_t index)>& report,
                     int render_radius = korvo::picking::click_radius);

// `query_in_3d(canvas, event)`, documented by `doc`: what the host's 3D
// viewer calls with a click on a visual. `query` takes (self, canvas, event).
template <class Query>
void def_query_in_3d(ClassBuilder& c, const char* doc, Query&& query) {
    c.def("query_in_3d", std::forward<Query>(query), py::arg("canvas"), py::arg("event"), doc);
}

}  // namespace korvo::bind
