#include "row_cutter.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "gil.hpp"

namespace korvo::bind {

namespace {

// Shape, strides and buffer of an array as read at one moment.
struct Layout {
    std::vector<py::ssize_t> shape, strides;
    py::ssize_t itemsize;
    const void* data;

    explicit Layout(const py::array& a)
        : shape(a.shape(), a.shape() + a.ndim()), strides(a.strides(), a.strides() + a.ndim()),
          itemsize(a.itemsize()), data(a.data()) {}
    bool operator==(const Layout& o) const {
        return shape == o.shape && strides == o.strides && itemsize == o.itemsize && data == o.data;
    }
};

[[noreturn]] void changed() { raise(PyExc_ValueError, "An array changed its shape while the point set was cut"); }

}  // namespace

RowCutter::RowCutter(const Globals& g, Flags flags)
    : g_(g), flags_(std::move(flags)),
      selection_(reinterpret_cast<const std::uint8_t*>(flags_.data()), static_cast<std::size_t>(flags_.size())) {}

py::object RowCutter::operator()(py::object values) const {
    if (!plain_ndarray(values)) return values[flags()];
    py::object np = g_["np"];
    auto array = py::reinterpret_borrow<py::array>(values);
    if (array.ndim() < 1 || array.dtype().attr("hasobject").cast<bool>()) return values[flags()];
    const Layout before(array);
    // Row bytes, when the values of a row are contiguous.
    std::size_t row = static_cast<std::size_t>(before.itemsize);
    for (std::size_t k = before.shape.size() - 1; k >= 1; --k) {
        if (before.shape[k] > 1 && before.strides[k] != static_cast<py::ssize_t>(row)) return values[flags()];
        row *= static_cast<std::size_t>(before.shape[k]);
    }
    if (static_cast<std::size_t>(before.shape[0]) != selection_.input_size()) changed();
    py::list shape;
    shape.append(selection_.size());
    for (std::size_t k = 1; k < before.shape.size(); ++k) shape.append(before.shape[k]);
    py::array out = np.attr("empty")(shape, py::arg("dtype") = array.dtype());
    // Python may have run since the layout was read; from here to the
    // gather it cannot, so the buffer cut is the one checked.
    if (!(Layout(array) == before)) changed();
    void* dst = out.mutable_data();
    without_gil([&] { selection_.gather(before.data, before.strides[0], row, dst); });
    return out;
}

}  // namespace korvo::bind
