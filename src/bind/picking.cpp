#include "picking.hpp"

#include <algorithm>

#include "arrays.hpp"
#include "errors.hpp"
#include "gil.hpp"
#include "kernels/picking.hpp"
#include "restore.hpp"

namespace korvo::bind {

py::array_t<float> identifier_colour_array(std::uint64_t n) {
    if (n > korvo::picking::max_items) {
        raise(PyExc_ValueError, "too many items to pick: identifiers are 32-bit");
    }
    py::array_t<float> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(4)});
    float* data = out.mutable_data();
    without_gil([&] { korvo::picking::identifier_colours(n, data); });
    return out;
}

namespace {

// The click_radius block at the centre of pixels rendered `radius` pixels
// around the click (on a canvas of pixel scale s, each side holds s times
// as many pixels).
py::object central_block(py::object pixels, int radius) {
    constexpr long wanted = 2 * korvo::picking::click_radius + 1;
    if (radius <= korvo::picking::click_radius) return pixels;
    if (py::len(pixels.attr("shape")) < 2) return pixels;
    const long rows = static_cast<long>(int64_of(pixels.attr("shape")[py::int_(0)]));
    const long cols = static_cast<long>(int64_of(pixels.attr("shape")[py::int_(1)]));
    const long scale = std::max(1L, rows / (2L * radius + 1));
    const long side = wanted * scale;
    if (rows <= side && cols <= side) return pixels;
    const long r0 = std::max(0L, (rows - side) / 2), c0 = std::max(0L, (cols - side) / 2);
    return pixels[py::make_tuple(py::slice(r0, std::min(rows, r0 + side), 1),
                                 py::slice(c0, std::min(cols, c0 + side), 1))];
}

// The rendered pixels around the click (canvas.render's rows x columns x 4
// bytes, cut to the click_radius block), restoring the visual whatever happens.
py::object render_identifier_block(py::handle visual, py::handle canvas, py::handle event,
                                   const std::function<void()>& show, const std::function<void()>& restore,
                                   int render_radius) {
    const int r = std::max(render_radius, korvo::picking::click_radius);
    const int side = 2 * r + 1;
    py::object pos = canvas.attr("transforms").attr("canvas_transform").attr("map")(event.attr("pos"));
    py::object x = pos[py::int_(0)], y = pos[py::int_(1)];
    py::object region = py::make_tuple(x - py::int_(r), y - py::int_(r), side, side);

    auto restore_all = [&] {  // the colours come back though the blending could not
        restore_on_failure([&] { visual.attr("update_gl_state")(py::arg("blend") = true); }, restore);
        restore();
    };
    py::object block = restore_on_failure(
        [&] {
            visual.attr("update_gl_state")(py::arg("blend") = false);
            show();
            return canvas.attr("render")(region, py::arg("bgcolor") = py::make_tuple(0, 0, 0, 0));
        },
        restore_all);
    restore_all();
    return central_block(block, r);
}

// The item (1..n_items) drawn at the click in the pixels `block`, 0 for a miss.
std::uint64_t picked_item(py::handle block, std::uint64_t n_items) {
    auto pixels = c_array<std::uint8_t>(block, "rendered pixels");
    if (pixels.ndim() < 1 || pixels.shape(pixels.ndim() - 1) != 4) {
        raise(PyExc_ValueError, "rendered pixels must hold 4 bytes (RGBA) each");
    }
    const auto count = static_cast<std::size_t>(pixels.size() / 4);
    if (count == 0) raise(PyExc_ValueError, "no pixels were rendered around the click");
    return korvo::picking::picked_item(pixels.data(), count, n_items);
}

}  // namespace

void pick_and_report(const Globals& g, py::handle visual, py::handle canvas, py::handle event,
                     std::uint64_t n_items, const std::function<void()>& show, const std::function<void()>& restore,
                     const std::function<void(std::uint64_t index)>& report, int render_radius) {
    py::object block = render_identifier_block(visual, canvas, event, show, restore, render_radius);
    const std::uint64_t item = picked_item(block, n_items);
    if (item == 0) {
        g["print"]("No vertex is clicked");
        return;
    }
    report(item - 1);
}

}  // namespace korvo::bind
