// The placement chain shared by a cube's section visuals (the section image
// and the section plane): each starts with its own steps onto the section,
// then mirrors, scales its axes, turns to the survey's inline azimuth and
// moves to the cube's origin and the section's offset. Records are read
// where the chain reaches them. The cube's cage scales by the same steps.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "pyclass.hpp"
#include "section_numbers.hpp"

namespace korvo::bind {

namespace py = pybind11;

inline py::tuple vec3(double x, double y, double z) { return py::make_tuple(x, y, z); }

// Signed step lengths of a cube's grid, read in this order: the inline step
// |(PNDX, PNDY)| and the crossline step |(TRDX, TRDY)| of its format-parameter
// record `parm`, each with the sign of its increment (IL_NCRT, XL_NCRT), and
// the depth step DP_NCRT of its volume index `vidx`. A negative length steps
// against the survey's axis: the cube's numbers fall along it.
struct GridSteps {
    double il, xl, dp;
};
GridSteps grid_steps(py::handle parm, py::handle vidx);

// A cube's grid read once (`cube_counts` reads only its volume index
// `vidx`): how many inlines, crosslines and depth samples it
// holds (IL_AMNT, XL_AMNT, DP_AMNT, truncated as int() does, so that 40.9 is
// 40, where checks.hpp's sample_count refuses a fraction; OverflowError
// beyond 64 bits) and the signed distance each of them spans, step length
// x (count - 1): `inline_span` runs from the first inline to the last
// (across the inlines, along a crossline), `crossline_span` from the first
// crossline to the last (along an inline), `depth_span` from the first
// sample to the last.
struct CubeCounts {
    long long inlines, crosslines, samples;
};
CubeCounts cube_counts(py::handle vidx);
struct CubeAxes : CubeCounts {
    double inline_span, crossline_span, depth_span;
};
CubeAxes cube_axes(py::handle cube);

// On a survey whose thumb is "up", a depth section turns 180 degrees about
// y and a crossline section about z; then z is mirrored (depths point down).
void mirror_section(py::handle tr, py::handle survey, const std::string& type);
// Scales the section's two axes by the lengths along inlines, crosslines
// and depths (a depth section spans il x xl, an inline one xl x dp, a
// crossline one il x dp).
void scale_section(py::handle tr, const std::string& type, double il, double xl, double dp);
// Turns from 90 degrees to the survey's inline azimuth, then moves to the
// cube's origin (AXIS_ORX, AXIS_ORY, -AXIS_ORZ) and on to the section's
// offset at its current number.
void orient_section(const Globals& g, py::handle tr, py::handle cube, py::handle survey, const std::string& type);

// The cube's current-property section at its current number, and that property's record.
struct CurrentSection {
    py::object data, record;
};
CurrentSection current_section(py::handle cube, py::handle section_type);

// move_section(from_number, to_number): the visual's transform moves by the
// offset between the two numbers of its section type.
void def_move_section(ClassBuilder& c);

}  // namespace korvo::bind
