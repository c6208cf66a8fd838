// The property text table: chosen properties as columns, written by numpy's
// savetxt with the caller's formats, delimiter and header.
#include "bind/errors.hpp"
#include "point.hpp"

namespace korvo::point {

using namespace korvo::bind;

namespace {

// savetxt that leaves an existing file as it was when it fails: the formats
// are first tried on the first row, then the table goes to a new file beside
// the target that replaces it once complete (a compressed target, whose
// header names its file, and a file object are written directly).
void savetxt_whole(const Globals& g, py::object fn, py::object table, py::object fmt, py::object delimiter,
                   py::object header) {
    py::object np = g["np"];
    auto savetxt = [&](py::object target, py::object rows) {
        np.attr("savetxt")(target, rows, py::arg("fmt") = fmt, py::arg("delimiter") = delimiter,
                           py::arg("header") = header);
    };
    savetxt(py::module_::import("io").attr("StringIO")(), table[py::slice(0, 1, 1)]);

    py::module_ os = py::module_::import("os");
    const bool named = py::isinstance<py::str>(fn) || py::isinstance(fn, os.attr("PathLike"));
    if (!named || py::bool_(os.attr("fspath")(fn).attr("endswith")(".gz"))) {
        savetxt(fn, table);
        return;
    }
    py::object path = os.attr("path");
    py::object target = path.attr("realpath")(fn);  // written through a link, as a direct write would
    py::object directory = path.attr("dirname")(target), base = path.attr("basename")(target);
    py::tuple made = py::module_::import("tempfile")
                         .attr("mkstemp")(py::arg("dir") = directory, py::arg("prefix") = py::str(".") + base + py::str("."),
                                          py::arg("suffix") = ".part");
    os.attr("close")(made[0]);
    py::object temporary = made[1];
    try {
        savetxt(temporary, table);
        if (py::bool_(path.attr("exists")(target))) {
            py::module_::import("shutil").attr("copymode")(target, temporary);
        } else {
            py::object mask = os.attr("umask")(0);
            os.attr("umask")(mask);
            os.attr("chmod")(temporary, py::int_(0666) & (~mask));
        }
        os.attr("replace")(temporary, target);
    } catch (...) {
        if (py::bool_(path.attr("exists")(temporary))) os.attr("remove")(temporary);
        throw;
    }
}

}  // namespace

void add_export(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def(
        "write_ascii",
        [g](py::object self, py::object fn, py::object props, py::object formats, py::object delim,
            py::object headers) {
            py::object np = g["np"], prop = self.attr("prop");
            py::object table = prop[props[py::int_(0)]]["array1d"];
            const py::ssize_t nprops = py::len(props);
            for (py::ssize_t k = 1; k < nprops; ++k) {
                table = np.attr("column_stack")(py::make_tuple(table, prop[props[py::int_(k)]]["array1d"]));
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
        },
        py::arg("fn"), py::arg("props"), py::arg("formats"), py::arg("delim"), py::arg("headers"));
}

}  // namespace korvo::point
