// Per-point properties: record building is forwarded to the package's
// property operations; values replaced, tabled columns turned into
// properties, one vertex reported, percentiles refreshed.
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/property_forwarders.hpp"
#include "bind/pyops.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

// Reads the vertex record at call time, so the check follows whatever vertexes the set holds now.
// With xyz present, it hands its row count to the overload below; for example, 100 rows against a
// 99-value array raises ValueError.
void check_property_length(const Globals& g, py::handle self, py::handle prop_name, py::handle array,
                           const char* param) {
    py::object xyz = self.attr("vertexes")["xyz"];
    if (xyz.is_none()) return;  // properties may come before the vertexes they describe
    check_property_length(g, prop_name, array, py::len(xyz), param);
}

// Only the first dimension from np.shape is compared with n, so an n x 2 array passes. A scalar
// has the empty shape (), which always fails, even for n = 0.
void check_property_length(const Globals& g, py::handle prop_name, py::handle array, py::ssize_t n,
                           const char* param) {
    py::tuple shape = g["np"].attr("shape")(array);
    if (shape.empty() || shape[0].cast<py::ssize_t>() != n) {
        // "Property 'depth'", or "array1d (property 'depth')" for an array handed in as argument `param`.
        const py::str property = param ? formatted("{} (property {!r})", param, prop_name)
                                       : formatted("Property {!r}", prop_name);
        // With an empty shape the count is reported as "no", giving "Property 'depth' has no
        // values; the point set has 5 vertexes".
        raise_fmt(PyExc_ValueError, "{} has {} values; the point set has {} vertexes", property,
                  shape.empty() ? py::object(py::str("no")) : py::object(shape[0]), n);
    }
}

// add_property's check of a given array: one value per vertex.
void check_added_property(const Globals& g, py::object self, py::object prop_name, py::object array) {
    // No `param` is passed, so the message names the property itself rather than an argument.
    check_property_length(g, self, prop_name, array);
}

void update_property(const Globals& g, py::object self, py::object prop_name, py::object array1d) {
    py::object record = self.attr("prop")[prop_name];  // KeyError before anything changes
    // The length is checked before the write, so a wrong length leaves the record untouched;
    // "array1d" names the argument in the message.
    check_property_length(g, self, prop_name, array1d, "array1d");
    // The entry key comes from the object's prop_array_key attribute, so the stored slot follows
    // that attribute rather than a fixed name.
    record[self.attr("prop_array_key")] = array1d;
    // The clip, then the colour maps, are renewed after the write, so both are computed from the
    // new array.
    self.attr("set_clip")(prop_name);
    self.attr("make_colormap")(prop_name);
}

void init_property(const Globals& g, py::object self, py::object prop_names, py::object prop_array) {
    // Every name is checked before the first property is added.
    py::list names;
    // The whole argument is validated before its items are read, and each name is then checked
    // into `names`. A bad item raises before any property exists.
    require_sequence(prop_names, "prop_names", "property names");
    for (py::handle name : new_list(prop_names)) names.append(plain_name(name, "an item of prop_names (a property name)"));
    const py::ssize_t npro = py::len(names);
    // Indexing shape[1] raises IndexError for a one-dimensional `prop_array`, before anything is
    // added.
    py::object ncol = prop_array.attr("shape")[py::int_(1)];
    // The comparison is on interpreter ints. For example, three names over an n x 4 table raise "3
    // != 4".
    if (!ncol.equal(py::int_(npro))) {
        raise_fmt(PyExc_ValueError, "The number of properties is not equal to the number of data columns: {} != {}",
                  npro, ncol);
    }
    // Checking column 0 alone suffices because every column shares the table's first dimension. It
    // runs before the loop, so a wrong row count adds nothing.
    if (npro > 0) check_property_length(g, self, names[0], column(prop_array, 0));
    for (py::ssize_t i = 0; i < npro; ++i) {
        // Each column is taken from the table and handed to add_property, which runs that method's
        // own checks per name.
        py::object values = column(prop_array, static_cast<int>(i));
        self.attr("add_property")(names[i], py::arg("array") = values);
    }
    // The current property is chosen only once every column has been added.
    self.attr("set_current_property")();
}

void print_properties(const Globals& g, py::object self, py::object index) {
    log_info(g, "Object name: {}", self.attr("name"));
    log_info(g, "Vertex index = {}", index);
    py::object prop = self.attr("prop");
    // The names are iterated in sorted order. Each value is read from the fixed "array1d" entry at
    // `index`, so an index past a property's length raises IndexError partway through the log.
    for (auto name : g["sorted"](prop)) {
        log_info(g, "{} = {}", name, prop[name]["array1d"][index]);
    }
}

void update_prop_percentiles(const Globals& g, py::object self, py::object prop_name) {
    // The lookup raises KeyError for an unknown name before the percentile function is called.
    g["add_array_percentile"](self.attr("prop")[prop_name]);
}

void add_properties(ClassBuilder& c) {
    const Globals g = c.globals();
    // A load puts the stored properties back as they were saved: a set whose
    // vertexes were replaced since its properties were set holds them at
    // their own lengths.
    def_add_property(
        c, bind_front(&check_added_property, g), StoredRows::as_saved,
        "Add property `prop_name`, or replace it, with its colour maps.\n\n"
        "Keywords: array, one value per vertex in the row order of the vertexes, kept without a copy; "
        "clip and gradient of the colour scale (None: made from the values / the default); save, whether "
        "the property must still be written to the project.\n"
        "Raises TypeError for a name that is not a string, ValueError for an array whose length is not "
        "the number of vertexes (once the set has vertexes; a load adds the stored properties as they "
        "were saved); the set is then unchanged.");
    def_set_clip(c);
    def_set_gradient(c);
    def_make_colormap(c);
    def_set_current_property(c);

    c.def("update_property", bind_front(&update_property, g), py::arg("prop_name"), py::arg("array1d"),
          "Replace the values of property `prop_name` with `array1d` and renew its clip and colour maps.\n"
          "\n"
          "Raises KeyError for a name that is not a property and ValueError for an array whose length is not\n"
          "the number of vertexes, before anything changes.");
    c.def("init_property", bind_front(&init_property, g), py::arg("prop_names"), py::arg("prop_array"),
          "Add one property per column of a table: `prop_names` (m names) over `prop_array` (n x m).\n"
          "\n"
          "The columns are added without a copy, then the current property is chosen. Raises TypeError for a\n"
          "name that is not a string, IndexError for a one-dimensional `prop_array` and ValueError when the\n"
          "counts of names and columns differ or a column is not one value per vertex, before any property is\n"
          "added.");
    c.def("print_properties", bind_front(&print_properties, g), py::arg("index"),
          "Log the object's name, vertex `index` (a row of the vertexes) and every property's value there,\n"
          "in sorted name order. Raises IndexError for a row beyond a property's values.");
    c.def("update_prop_percentiles", bind_front(&update_prop_percentiles, g), py::arg("prop_name"),
          "Bring the percentiles of property `prop_name` up to date with its values.\n"
          "\n"
          "Raises KeyError for a name that is not a property.");
}

}  // namespace korvo::point
