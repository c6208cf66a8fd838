// The seismic cube data object, one registration function per concern; each
// adds its members to the class in the order the class lists them.
#pragma once

#include <string>
#include <utility>

#include "bind/checks.hpp"
#include "bind/pyclass.hpp"

namespace korvo::cube {

namespace py = pybind11;

void add_frame(bind::ClassBuilder& c);            // constructor, name
void add_properties(bind::ClassBuilder& c);       // forwarders, removal, renaming, colour maps
void add_cell_origin(bind::ClassBuilder& c);      // get_cell_number, init_origin
void add_edits(bind::ClassBuilder& c);            // translate_xyz, flip_depth
void add_corners(bind::ClassBuilder& c);          // cage corners and the XYZ range
void add_percentiles(bind::ClassBuilder& c);      // calc_prop_percentile
void add_section_numbers(bind::ClassBuilder& c);  // set_section_number, init_section_number
void add_cage_visual(bind::ClassBuilder& c);      // plot_cage_vs (sections.cpp)
void add_section_cut(bind::ClassBuilder& c);      // get_section (sections.cpp)
void add_sections(bind::ClassBuilder& c);         // the rest of the section display (sections.cpp)
void add_builders(bind::ClassBuilder& c);         // make_from_vidx, make_from_vxyz
void add_subset(bind::ClassBuilder& c);           // extract_subset
void add_dataset_writers(bind::ClassBuilder& c);  // write_segy, write_javaseis
void add_traces(bind::ClassBuilder& c);           // trace lists
void add_file_writers(bind::ClassBuilder& c);     // write_sgmt, write_vidx, write_ost_parms, write_voxet
void add_persistence(bind::ClassBuilder& c);      // store steps, setters, save, load
void add_copy(bind::ClassBuilder& c);             // copy_object

// Forgets the kept trace lists (traces.cpp): they describe the records the
// cube had, so whatever moves or rebuilds the records drops them and the next
// request makes them again.
void drop_trace_lists(py::object self);

// The hidden attributes beside the kept trace lists holding what each was
// made from (see traces.cpp).
inline constexpr const char* kLnFrom = "_traces_ln_from";
inline constexpr const char* kXyFrom = "_traces_xy_from";

// The attributes that hold the kept trace lists and what they were made
// from, which drop_trace_lists deletes.
inline constexpr const char* trace_list_attributes[] = {kLnFrom, kXyFrom, "traces_ln", "traces_xy"};

// What make_from_vxyz reads of its records (a load with a survey rebuilds
// the cube by it), in its order: the counts of the volume index, then the
// depths and the (X, Y) corners of the corner record, each a finite number.
inline constexpr const char* placing_counts[] = {"DP_AMNT", "XL_AMNT", "IL_AMNT"};
inline constexpr const char* placing_depths[] = {"AXIS_ORZ", "AXIS_DPZ"};
inline constexpr std::pair<const char*, const char*> placing_corners[] = {
    {"AXIS_ORX", "AXIS_ORY"}, {"AXIS_XLX", "AXIS_XLY"}, {"AXIS_ILX", "AXIS_ILY"}};

// Checks shared by the concerns (property_array_check.cpp).

// Refuses (before anything changes) a property array that does not fit the
// volume index: not a numeric 3D numpy array of shape (IL_AMNT, XL_AMNT, DP_AMNT).
// `param`: the argument the array was handed in as (with the volume index
// as dict_vidx), named in the refusals; none for the cube's own.
void check_property_array(py::handle array, py::handle dict_vidx, py::handle prop_name, const char* param = nullptr);

}  // namespace korvo::cube
