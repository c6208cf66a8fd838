// The property text table: chosen properties as columns, written by numpy's
// savetxt with the caller's formats, delimiter and header.
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

namespace {

// numpy's savetxt in two passes, so that a failure leaves `fn` as it was: the
// whole table is formatted in memory first (a format that does not fit any
// row, or a text the file's encoding cannot hold, is refused before `fn` is
// touched), then savetxt itself writes that text to `fn` as one value: the
// same file or file object, opened as savetxt opens it (mode, compression
// by extension, byte or text stream), never a file put in its place.
void savetxt_whole(const Globals& g, py::object fn, py::object table, py::object fmt, py::object delimiter,
                   py::object header) {
    py::object np = g["np"];
    py::object memory = py::module_::import("io").attr("StringIO")();
    np.attr("savetxt")(memory, table, py::arg("fmt") = fmt, py::arg("delimiter") = delimiter,
                       py::arg("header") = header);
    py::str text = memory.attr("getvalue")();
    py::module_ os = py::module_::import("os");
    const bool named = py::isinstance<py::str>(fn) || py::isinstance(fn, os.attr("PathLike"));
    if (named && !py::bool_(text.attr("isascii")())) {
        // savetxt opens a named file with the locale's encoding
        text.attr("encode")(py::module_::import("locale").attr("getpreferredencoding")(false));
    }
    py::list whole;
    whole.append(text);
    np.attr("savetxt")(fn, np.attr("array")(whole, py::arg("dtype") = py::module_::import("builtins").attr("object")),
                       py::arg("fmt") = "%s", py::arg("newline") = "");
}

}  // namespace

void write_ascii(const Globals& g, py::object self, py::object fn, py::object props, py::object formats,
                 py::object delim, py::object headers) {
    // checked before anything is opened (looked up here: the module binds a fixed set of names)
    py::object path_name = py::module_::import("korvo_plugins.files").attr("path_name");
    fn = path_name(fn, py::arg("file_objects") = true);
    require_sequence(props, "props", "property names");
    py::object np = g["np"], prop = self.attr("prop");
    // Every column is taken before any is stacked (numpy runs Python,
    // and a reload may replace the arrays meanwhile): one version.
    py::list columns;
    columns.append(prop[props[py::int_(0)]]["array1d"]);
    const py::ssize_t nprops = py::len(props);
    for (py::ssize_t k = 1; k < nprops; ++k) columns.append(prop[props[py::int_(k)]]["array1d"]);
    py::object table = columns[0];
    for (py::ssize_t k = 1; k < nprops; ++k) {
        table = np.attr("column_stack")(py::make_tuple(table, columns[static_cast<std::size_t>(k)]));
    }
    py::object delimiter = g["DELIMITER2CHAR"][delim];
    py::object fmt;
    const py::ssize_t nformats = py::len(formats);
    if (nformats == 1) {
        fmt = formats * py::int_(nprops);
    } else if (nformats == nprops) {
        fmt = formats;
    } else {
        raise(PyExc_ValueError, "Number of formats does not match number of properties");
    }
    savetxt_whole(g, fn, table, fmt, delimiter, headers);
    log_info(g, "Written file: {}", fn);
}

void add_export(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("write_ascii", bind_front(&write_ascii, g), py::arg("fn"), py::arg("props"), py::arg("formats"),
          py::arg("delim"), py::arg("headers"),
          "Write properties as the columns of a text table to `fn`.\n"
          "\n"
          "props: property names, one column each; formats: one printf format for all or one per property;\n"
          "delim: \"space\", \"tab\", \"comma\", ... (the host's delimiter names); headers: text put before the rows\n"
          "as commented lines. Raises TypeError for an `fn` that is neither a path nor a file object,\n"
          "ValueError for a count of formats that fits neither, KeyError for an unknown property or delimiter;\n"
          "`fn` is left as it was on any failure.");
}

}  // namespace korvo::point
