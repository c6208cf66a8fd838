// Cube properties interpolated between gridded surfaces, and masks below a
// surface, computed inline by inline with the module's `cube_prop_line` and
// `mask_line`: serially into a float64 array, or as joblib jobs (float32).
#include <algorithm>

#include "bartender.hpp"
#include "bind/checks.hpp"
#include "bind/errors.hpp"
#include "bind/module_functions.hpp"
#include "bind/pyops.hpp"
#include "traceback_entry.hpp"

namespace korvo::bartender {

using namespace korvo::bind;

namespace {

// Depth offset of the head entry above the shallowest surface and of the
// tail entry below the deepest.
constexpr double kSurfShiftZ = 4000000.0;

// Counts and sample depths of a cube, read from its volume index.
struct CubeAxes {
    py::ssize_t nil, nxl, ndp;
    py::int_ NIL, NXL, NDP;
    py::object DP;
};

CubeAxes cube_axes(const Globals& g, py::handle cube) {
    py::object vidx = cube.attr("dict_vidx");
    CubeAxes a;
    a.nil = sample_count(vidx, "IL_AMNT", "volume index");
    a.nxl = sample_count(vidx, "XL_AMNT", "volume index");
    a.ndp = sample_count(vidx, "DP_AMNT", "volume index");
    a.NIL = py::int_(a.nil);
    a.NXL = py::int_(a.nxl);
    a.NDP = py::int_(a.ndp);
    py::object DP_FRST = vidx["DP_FRST"], DP_LAST = vidx["DP_LAST"];
    a.DP = g["np"].attr("linspace")(DP_FRST, DP_LAST, a.NDP);
    return a;
}

void log_run(const Globals& g, const CubeAxes& a, py::handle nthread) {
    log_info(g, "Number of ILs = {}", a.NIL);
    log_info(g, "Number of threads to run = {}", nthread);
}

// True for the serial run (nthread == 1), false for the parallel one
// (nthread > 1); anything else is refused before any work starts. joblib
// takes only a whole number of jobs: 2.0 or 1.5 would fail inside it after
// the progress bar was set, so they are refused here as well.
bool serial_run(py::handle nthread) {
    const py::int_ one(1);
    if (compare(nthread, one, Py_EQ)) return true;
    bool more = false;
    try {
        more = compare(nthread, one, Py_GT);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;  // a value that cannot be compared with 1: no number
        raise_fmt(PyExc_TypeError, "nthread (a number of threads) must be a number, not {!r}", nthread);
    }
    if (more) {
        PyObject* whole = PyNumber_Index(nthread.ptr());
        if (!whole) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_error();
            PyErr_Clear();
            raise(PyExc_ValueError, "Invalid number of threads.");
        }
        Py_DECREF(whole);
        whole_count(nthread, "nthread");  // beyond ssize_t: OverflowError
        return false;
    }
    raise(PyExc_ValueError, "Invalid number of threads.");
}

py::object absolute_depths(const Globals& g, py::handle gsurf) {
    return g["np"].attr("abs")(gsurf.attr("gridz")["array"]);
}

// Surface depth and property grids of one property, sorted shallow to deep by
// the depth at the first node (stable), widened by a head and a tail entry.
struct Layers {
    py::list depth_arrays, prop_arrays;
};

Layers sorted_layers(const Globals& g, py::handle treebase, const py::list& gsurf_names, py::handle prop_name) {
    py::list listGsurfs;  // gathered afresh for every property
    for (py::handle name : gsurf_names) {
        py::object gsurf = treebase.attr("object_data")[name];
        py::object depth_array = absolute_depths(g, gsurf);
        py::object depthSort = depth_array[py::make_tuple(0, 0)];
        py::object prop_array = gsurf.attr("prop")[prop_name]["array2d"];
        listGsurfs.append(py::make_tuple(name, depthSort, depth_array, prop_array));
    }
    py::object by_depth = py::module_::import("operator").attr("itemgetter")(1);
    py::list sorted = g["sorted"](listGsurfs, py::arg("key") = by_depth);

    Layers layers;
    py::list namesSorted;
    for (py::handle t : sorted) {
        namesSorted.append(t[py::int_(0)]);
        layers.depth_arrays.append(t[py::int_(2)]);
        layers.prop_arrays.append(t[py::int_(3)]);
    }
    const py::str sep(", ");
    log_info(g, "Input gsurf names: {}", sep.attr("join")(gsurf_names));
    log_info(g, "Sorted gsurf names: {}", sep.attr("join")(namesSorted));
    if (layers.depth_arrays.empty()) return layers;  // only when no name was given

    const py::object shift = py::float_(kSurfShiftZ);
    const size_t last = py::len(sorted) - 1;
    py::object depth_arrayHead = py::object(layers.depth_arrays[0]) - shift;
    py::object depth_arrayTail = py::object(layers.depth_arrays[last]) + shift;
    py::object prop_arrayHead = layers.prop_arrays[0];
    py::object prop_arrayTail = layers.prop_arrays[last];
    layers.depth_arrays.insert(0, depth_arrayHead);
    layers.depth_arrays.append(depth_arrayTail);
    layers.prop_arrays.insert(0, prop_arrayHead);
    layers.prop_arrays.append(prop_arrayTail);
    return layers;
}

// The jobs of inlines `begin` up to `end`, each made by `job(i)` only when
// joblib takes it, so a large cube never holds all its jobs at once.
template <class MakeJob>
py::object lazy_jobs(const Globals& g, py::ssize_t begin, py::ssize_t end, MakeJob job) {
    py::object make = one_use_function(g, "make_job", [job](py::handle i) -> py::object { return job(i); });
    return g["map"](make, g["range"](begin, end));
}

py::object prop_serial(const Globals& g, const CubeAxes& a, const Layers& layers, py::handle progress) {
    py::object np = g["np"];
    py::object array3d = np.attr("zeros")(py::make_tuple(a.NIL, a.NXL, a.NDP));
    progress.attr("setRange")(0, a.NIL);
    for (py::ssize_t i = 0; i < a.nil; ++i) {
        progress.attr("setValue")(i + 1);
        py::object array2d = g["cube_prop_line"](i, a.NXL, a.NDP, a.DP, layers.depth_arrays, layers.prop_arrays);
        array3d.attr("__setitem__")(i, array2d);
    }
    return array3d;
}

py::object prop_parallel(const Globals& g, const CubeAxes& a, const Layers& layers, py::handle progress,
                         py::handle nthread) {
    const py::ssize_t step = whole_count(nthread, "nthread");
    progress.attr("setRange")(0, a.NIL);
    py::list lista;
    for (py::ssize_t ilbeg = 0; ilbeg < a.nil; ilbeg += step) {
        const py::ssize_t ilend = std::min(ilbeg + step, a.nil);
        py::object jobs = lazy_jobs(g, ilbeg, ilend, [g, a, layers](py::handle i) {
            return g["delayed"](g["cube_prop_line"])(i, a.NXL, a.NDP, a.DP, layers.depth_arrays, layers.prop_arrays);
        });
        py::object listb = g["Parallel"](py::arg("n_jobs") = nthread)(jobs);
        for (py::handle array2d : listb) lista.append(array2d);
        progress.attr("setValue")(py::len(lista));
    }
    return g["np"].attr("asarray")(lista, "float32");
}

// The worker's result: a new property of the cube, entered in the data tree.
void add_tree_property(py::handle treebase, py::handle cube, py::handle prop_name, py::handle array3d) {
    cube.attr("add_property")(prop_name, py::arg("array") = array3d);
    treebase.attr("add_object_property")(cube, prop_name);
}

}  // namespace

void prop_from_gsurf_worker(const Globals& g, py::object self, py::object cube_name, py::object gsurf_names,
                            py::object prop_names, py::object nthread) {
    py::list gsurfs = split_names(gsurf_names);
    py::list props = split_names(plain_name(prop_names, "prop_names (property names)"));
    py::object treebase = self.attr("treebase");
    py::object cube = treebase.attr("object_data")[cube_name];
    const CubeAxes axes = cube_axes(g, cube);
    log_run(g, axes, nthread);
    for (py::handle prop_name : props) {
        log_info(g, "Working on property: {}", prop_name);
        const Layers layers = sorted_layers(g, treebase, gsurfs, prop_name);
        const bool serial = serial_run(nthread);
        py::object progress = treebase.attr("main").attr("progress_bar");
        py::object array3d =
            serial ? prop_serial(g, axes, layers, progress) : prop_parallel(g, axes, layers, progress, nthread);
        add_tree_property(treebase, cube, prop_name, array3d);
    }
}

void mask_by_gsurf_worker(const Globals& g, py::object self, py::object cube_name, py::object gsurf_name,
                          py::object prop_name, py::object nthread) {
    prop_name = plain_name(prop_name, "prop_name (a property name)");
    py::object treebase = self.attr("treebase");
    py::object cube = treebase.attr("object_data")[cube_name];
    const CubeAxes a = cube_axes(g, cube);
    log_run(g, a, nthread);
    py::object gsurf = treebase.attr("object_data")[gsurf_name];
    py::object depth_array = absolute_depths(g, gsurf);
    py::object np = g["np"];
    py::object array3d = np.attr("zeros")(py::make_tuple(a.NIL, a.NXL, a.NDP));
    if (serial_run(nthread)) {
        for (py::ssize_t i = 0; i < a.nil; ++i) {
            py::object array2d = g["mask_line"](i, a.NXL, a.NDP, a.DP, depth_array);
            array3d.attr("__setitem__")(i, array2d);
        }
    } else {
        py::object jobs = lazy_jobs(g, 0, a.nil, [g, a, depth_array](py::handle i) {
            return g["delayed"](g["mask_line"])(i, a.NXL, a.NDP, a.DP, depth_array);
        });
        py::object lista = g["Parallel"](py::arg("n_jobs") = nthread)(jobs);
        array3d = np.attr("asarray")(lista, "float32");
    }
    add_tree_property(treebase, cube, prop_name, array3d);
}

void add_surface_tools(ClassBuilder& c) {
    const Globals g = c.globals();
    def_handler(c, "prop_from_gsurf_worker", bind_front(&prop_from_gsurf_worker, g), py::arg("cube_name"),
                py::arg("gsurf_names"), py::arg("prop_names"), py::arg("nthread"),
                "prop_from_gsurf_worker(cube_name, gsurf_names, prop_names, nthread)\n\n"
                "Adds to cube `cube_name` one property per name of `prop_names`, interpolated linearly in depth\n"
                "between the gridded surfaces `gsurf_names` from each surface's property of that name.\n\n"
                "Names are comma-separated texts; the surfaces need one node per trace of the cube. Each new\n"
                "property is an array (inlines, crosslines, depth samples): float64 when `nthread` is 1, float32\n"
                "from `nthread` joblib jobs when above. Raises ValueError(\"Invalid number of threads.\") for a\n"
                "count below 1 or not whole.");
    def_handler(c, "mask_by_gsurf_worker", bind_front(&mask_by_gsurf_worker, g), py::arg("cube_name"),
                py::arg("gsurf_name"), py::arg("prop_name"), py::arg("nthread"),
                "mask_by_gsurf_worker(cube_name, gsurf_name, prop_name, nthread)\n\n"
                "Adds to cube `cube_name` the property `prop_name`: 0 above the gridded surface `gsurf_name`\n"
                "and 1 from the first sample below it down, an array (inlines, crosslines, depth samples).\n\n"
                "float64 when `nthread` is 1, float32 from `nthread` joblib jobs when above. Raises\n"
                "ValueError(\"Invalid number of threads.\") for a count below 1 or not whole.");
}

}  // namespace korvo::bartender
