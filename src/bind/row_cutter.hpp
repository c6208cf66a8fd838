// Cutting arrays of n rows to the rows a selection flags, in order: natively
// for plain arrays whose rows are contiguous items (numbers, fixed-width
// texts, records without objects), through numpy for anything else. One
// cutter is made per selection and cuts every array that goes with it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "arrays.hpp"
#include "globals.hpp"
#include "kernels/selection.hpp"

namespace korvo::bind {

namespace py = pybind11;

class RowCutter {
public:
    // `flags`: n flags of the caller's own (flags_copy), kept by the cutter.
    RowCutter(const Globals& g, Flags flags);

    // A copy of the flags: Python code never gets the cutter's own.
    py::object flags() const { return flags_.attr("copy")(); }

    // A new array of the flagged rows of `values` (n rows); ValueError when
    // a plain array changed its length while it was cut.
    py::object operator()(py::object values) const;

private:
    Globals g_;
    Flags flags_;
    korvo::selection::Selection selection_;
};

}  // namespace korvo::bind
