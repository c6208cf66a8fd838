// The vertexes' range in one native pass, for the plain arrays whose layout
// the kernel reads exactly as numpy does; anything else (a subclass, another
// byte order, a strided view, an empty array) is left to numpy.
#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

#include "bind/arrays.hpp"
#include "bind/gil.hpp"
#include "kernels/column_range.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

namespace {

// Whether `a` is a plain, aligned, native-order, C-ordered n x 3 array
// (n > 0), as read now.
bool plain_rows_of_three(const py::array& a) {
    constexpr int layout = py::array::c_style | kAligned;
    return (a.flags() & layout) == layout && a.dtype().attr("isnative").cast<bool>() && a.ndim() == 2 &&
           a.shape(1) == 3 && a.shape(0) > 0;
}

template <class T>
py::object range_of(const py::array& xyz) {
    py::array out(xyz.dtype(), std::vector<py::ssize_t>{2, 3});
    // Read again after the allocation, with no Python call before the kernel;
    // `xyz` is held meanwhile, so its buffer stays (numpy refuses to resize
    // an array others refer to).
    if (!plain_rows_of_three(xyz) || !holds_type<T>(xyz)) return py::none();
    const T* data = static_cast<const T*>(xyz.data());
    const auto n = static_cast<std::size_t>(xyz.shape(0));
    T* result = static_cast<T*>(out.mutable_data());
    without_gil([&] { korvo::column_range::min_max(data, n, result); });
    return out;
}

template <class... T>
py::object range_of_any(const py::array& xyz) {
    py::object out = py::none();
    ((holds_type<T>(xyz) && (out = range_of<T>(xyz), true)) || ...);
    return out;
}

}  // namespace

py::object native_xyz_range(py::handle xyz) {
    if (!plain_ndarray(xyz)) return py::none();
    auto a = py::reinterpret_borrow<py::array>(xyz);
    if (!plain_rows_of_three(a)) return py::none();
    return range_of_any<double, float, std::int64_t, std::int32_t, std::int16_t, std::int8_t, std::uint64_t,
                        std::uint32_t, std::uint16_t, std::uint8_t>(a);
}

}  // namespace korvo::point
