// Checks of the values Python hands in, one place each. The rule: a module
// never writes its own finite, whole-number or dtype test; it asks here (or
// arrays.hpp's c_array and flags_copy for buffers it reads) and refuses a
// value with raise_fmt in its own words. Refusals raise TypeError for a value
// of the wrong kind, ValueError for one of the right kind out of range.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "arrays.hpp"
#include "errors.hpp"

namespace korvo::bind {

namespace py = pybind11;

// How a refusal names a value handed in as argument `param`: "<param> (<what>)",
// `what` saying what the value is ("section_number (depth)"); `param` alone
// when `what` is empty.
std::string argument_named(const char* param, const std::string& what);

// How a refusal names a record handed in as argument `param`, for the
// messages of its keys ("IL_FRST of the volume index (argument dict_vidx)"):
// "<record_name> (argument <param>)"; `record_name` alone for no `param` (a
// record the object holds).
std::string argument_record(const char* record_name, const char* param);

// Refuses a record (or an array) handed in as argument `param` that cannot
// be looked up by key (no mapping: a number, None, ...): TypeError
// "<param> (<what>) must be <kind>, not <repr>". Anything with __getitem__ passes.
void require_record(py::handle value, const char* param, const char* what, const char* kind = "a dict");

// Refuses a sequence handed in as argument `param` that cannot be iterated
// (a number, None, ...): TypeError "<param> (<what>) must be a sequence, not
// <repr>". Nothing is iterated here.
void require_sequence(py::handle value, const char* param, const char* what);

// The graphics library's ColorArray of `value`, a colour (or colours)
// handed in as argument `param`; a TypeError or ValueError of the library
// is raised again, of the same kind, as "<param> (a colour) cannot be
// read: <the library's words>".
py::object colour_array(py::handle value, const char* param);

// Whether `d` is a whole number a double holds exactly (finite, |d| <= 9e15).
bool whole_double(double d);

// Whether `value` is a real number (is_real; with `zero_d` also a 0-d array
// of integers or floats) and finite; its value then in `d`.
bool finite_real_in(py::handle value, double& d, bool zero_d = false);

// `value` as a finite double: TypeError "<what> must be a number, not <repr>"
// unless it is a real number (`zero_d`: or a 0-d array of integers or
// floats), ValueError "<what> must be <finite>, not <repr>" when NaN or infinite.
double finite_real(py::handle value, const std::string& what, bool zero_d = false, const char* finite = "finite");

// Reads `record[key]` for each key and keeps nothing: a missing one raises
// KeyError (whatever the record's __getitem__ raises) before the caller
// changes anything.
void require_keys(py::handle record, std::initializer_list<const char*> keys);

// `record[key]` as a finite real number (KeyError when missing, TypeError
// when not a number, ValueError when NaN or infinite), "<key> of the
// <record_name>" in the messages; returns the value as the record holds it.
py::object finite_number(py::handle record, const char* key, const char* record_name);

// The same check, returning the value as a double.
double finite_double(py::handle record, const char* key, const char* record_name);

// `record[key]` as a whole, non-negative sample count (as finite_number words it):
// the modules' one rule for a count of a volume index (IL_AMNT, XL_AMNT,
// DP_AMNT). Any finite real is read (a numpy scalar too, a float such as the
// survey's 101.0); a fraction is a TypeError, as for a shape; 0 is an empty
// axis. Readings that are fixed otherwise keep their own rule, where they
// read: the section planes and the cage truncate a count (40.9 is taken as
// 40: section_placement.hpp, cube_counts), the section numbers take
// int(AMNT / 2) (a float 101.0 gives the index of 101: the cube's
// section_numbers.cpp), the cell count multiplies the counts as stored (the
// cube's cell_origin.cpp).
// The host and the companions refuse a count below 1, and a fraction, with
// ValueError (korvo.utils.convert_parms.sample_count).
long long sample_count(py::handle record, const char* key, const char* record_name);

// Whether every value of a float64 array (or what numpy makes one of) is finite.
bool all_finite(py::handle values);

// An index as numpy takes it (operator.index); TypeError "<what> must be an
// integer, not <type>" otherwise.
py::ssize_t index_value(py::handle value, const char* what);

// A count handed in as an argument (the per-inline functions' NXL and NDP,
// a number of threads): an integer, or a float holding a whole number (the
// counts a volume index hands over may be floats); TypeError for anything
// else, ValueError for another float or a negative count. Python's range()
// and numpy's shapes, unlike this, refuse every float.
py::ssize_t whole_count(py::handle value, const char* what);

// What an array must be: its dtype kind one of `kinds` ("biuf": numbers;
// null: any, for a caller that converts the values itself), `ndim`
// dimensions (-1: any) and a last axis of `min_columns` to `max_columns` items.
struct ArrayRule {
    const char* kinds = "biuf";
    int ndim = -1;
    py::ssize_t min_columns = 0, max_columns = PY_SSIZE_T_MAX;
};

// Whether `a` has exactly the dimensions `shape` (read from the array, no Python runs).
bool has_shape(const py::array& a, const std::vector<py::ssize_t>& shape);

// The first part of `rule` that `a` breaks: its shape (dimensions, columns), then its dtype kind.
enum class ArrayFault { none, shape, kind };
ArrayFault array_fault(const py::array& a, const ArrayRule& rule);

// Whether the dimensions of `a` keep `rule`, whatever its dtype.
inline bool keeps_shape(const py::array& a, const ArrayRule& rule) { return array_fault(a, rule) != ArrayFault::shape; }

// Positions as the graphics library takes them: rows of 2 or 3 numbers.
inline constexpr ArrayRule position_rows{"biuf", 2, 2, 3};

// Vertexes of a point or label set: rows of (X, Y, Z) numbers.
inline constexpr ArrayRule vertex_row_rule{"biuf", 2, 3, 3};

// The texts refusing an array, raise_fmt formats (see numeric_array); no
// `shape` text for a rule that sets no shape.
struct ArrayRefusals {
    const char* kind;
    const char* shape = nullptr;
};

// `value` as numpy.asarray makes it, when that keeps `rule`; otherwise
// TypeError(refusals.kind) or ValueError(refusals.shape). Each text is
// filled with (value, array, more...): "{0!r}" the value, "{1.shape}" and
// "{1.dtype}" the array's, "{2}" on the caller's own.
template <class... More>
py::array numeric_array(py::handle value, const ArrayRule& rule, const ArrayRefusals& refusals, const More&... more) {
    py::array a = any_array(value);
    switch (array_fault(a, rule)) {
    case ArrayFault::shape: raise_fmt(PyExc_ValueError, refusals.shape, value, a, more...);
    case ArrayFault::kind: raise_fmt(PyExc_TypeError, refusals.kind, value, a, more...);
    case ArrayFault::none: break;
    }
    return a;
}

// `xyz`, a point set's vertexes, as every operation that reads them needs
// them (the setter stores anything): rows of (X, Y, Z) numbers, as
// numpy.asarray makes them. TypeError for none or values that are not
// numbers, ValueError for another shape.
py::array vertex_rows(py::handle xyz);

}  // namespace korvo::bind
