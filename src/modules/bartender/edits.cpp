// Object edits from the menu: translation and depth flip of any named data
// object, and property copies handed to the companion `copy_property`.
//
// A gridded surface moves by three shifts and flips with `flip_gridz`; the
// other objects take the six values of `translate_xyz` and `flip_depth`.
#include "bartender.hpp"
#include "bind/pyops.hpp"
#include "traceback_entry.hpp"

namespace korvo::bartender {

using namespace korvo::bind;

namespace {

// An object lacking geometry_type, or holding a non-str or any other string there, counts as not
// gridded.
bool is_gridded_surface(py::handle dob) {
    py::object type = attr_or(dob, "geometry_type", py::none());
    return py::isinstance<py::str>(type) && text_of(type) == "Gsurface";
}

}  // namespace

void object_translate_xyz_worker(const Globals& g, py::object self, py::object object_name, py::object ax,
                                 py::object ay, py::object az, py::object mx, py::object my, py::object mz) {
    py::object dob = self.attr("treebase").attr("object_data")[object_name];
    // Objects that are not gridded surfaces receive all six values unchanged.
    if (!is_gridded_surface(dob)) {
        dob.attr("translate_xyz")(ax, ay, az, mx, my, mz);
        return;
    }
    // Multipliers are compared with Python equality, so 1, 1.0 and True all count as one. At most
    // one warning is logged, and the shifts are applied either way.
    const py::int_ one(1);
    for (py::handle m : {mx, my, mz}) {
        if (!compare(m, one, Py_EQ)) {
            log_warning(g, "Non-one multiplier is not supported");
            break;
        }
    }
    dob.attr("translate_xyz")(ax, ay, az);
}

void object_flip_depth_worker(py::object self, py::object object_name) {
    py::object dob = self.attr("treebase").attr("object_data")[object_name];
    // The same test picks the method, which is called with no arguments.
    dob.attr(is_gridded_surface(dob) ? "flip_gridz" : "flip_depth")();
}

// The dialog's values are forwarded in order after the tree, with nothing checked here.
void copy_property_worker(const Globals& g, py::object self, py::args args) {
    g["copy_property"](self.attr("treebase"), *args);
}

void add_edits(ClassBuilder& c) {
    const Globals g = c.globals();
    def_handler(c, "object_translate_xyz_worker", bind_front(&object_translate_xyz_worker, g), py::arg("object_name"),
                py::arg("ax"), py::arg("ay"), py::arg("az"), py::arg("mx"), py::arg("my"), py::arg("mz"),
                "object_translate_xyz_worker(object_name, ax, ay, az, mx, my, mz)\n\n"
                "Moves the data object `object_name` by the shifts ax, ay, az and multipliers mx, my, mz through\n"
                "its translate_xyz. A gridded surface takes the shifts alone; multipliers other than 1 are\n"
                "logged as not supported.");
    def_handler(c, "object_flip_depth_worker", &object_flip_depth_worker, py::arg("object_name"),
                "object_flip_depth_worker(object_name)\n\n"
                "Flips the data object `object_name` in depth: flip_depth(), or flip_gridz() for a gridded surface.");
    def_handler(c, "copy_property_worker", bind_front(&copy_property_worker, g),
                "copy_property_worker(*args)\n\n"
                "Copies a property as the dialog asks: ``copy_property(treebase, *args)``, the values unchanged.");
}

}  // namespace korvo::bartender
