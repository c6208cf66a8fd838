// Percentiles of the samples of a property array, as numpy computes them.
// Inputs first, then outputs; failures are std::invalid_argument.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo::percentiles {

// numpy's percentile (linear method) of all `n` values at each per cent of
// `pcts` (0 to 100), bit for bit, into `out` (numpy's float64 results). The
// values are only read: no working copy is made (a few MB plus at most a few
// per cent of the input), and large inputs are read on all cores. Returns
// false, leaving `out` undefined, when a value is NaN (numpy then answers NaN
// in the element type) or n is 0; the caller answers for numpy then. -0.0
// ranks below +0.0 here while numpy's partition leaves them in any order, so
// a result may differ from numpy's in the sign of a zero only. Throws
// std::runtime_error when the values change during the call.
bool percentiles(const float* values, std::size_t n, const double* pcts, std::size_t k, double* out);
bool percentiles(const double* values, std::size_t n, const double* pcts, std::size_t k, double* out);
bool percentiles(const std::int8_t* values, std::size_t n, const double* pcts, std::size_t k, double* out);
bool percentiles(const std::uint8_t* values, std::size_t n, const double* pcts, std::size_t k, double* out);
bool percentiles(const std::int16_t* values, std::size_t n, const double* pcts, std::size_t k, double* out);
bool percentiles(const std::uint16_t* values, std::size_t n, const double* pcts, std::size_t k, double* out);
bool percentiles(const std::int32_t* values, std::size_t n, const double* pcts, std::size_t k, double* out);
bool percentiles(const std::uint32_t* values, std::size_t n, const double* pcts, std::size_t k, double* out);
bool percentiles(const std::int64_t* values, std::size_t n, const double* pcts, std::size_t k, double* out);
bool percentiles(const std::uint64_t* values, std::size_t n, const double* pcts, std::size_t k, double* out);

}  // namespace korvo::percentiles
