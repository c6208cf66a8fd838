// Where the surface lies on the survey: corners and origin from the surface
// index record, the XYZ range, and the translation.
#include <array>
#include <cmath>
#include <utility>

#include "bind/arrays.hpp"
#include "bind/checks.hpp"
#include "bind/pyops.hpp"
#include "bind/restore.hpp"
#include "bind/scene_reach.hpp"
#include "surface.hpp"

namespace korvo::surface {

using namespace korvo::bind;

namespace {

py::object pair(py::handle a, py::handle b) { return py::make_tuple(a, b); }

// The grid's depths shifted by z as the scene must be able to draw them:
// within reach, and apart where they were apart. A grid that cannot take z
// at all is left to the shift itself to refuse.
void check_depths(const Globals& g, py::handle self, py::handle z) {
    py::object grid = self.attr("gridz")["array"];
    if (!py::isinstance<py::array>(grid)) return;
    auto a = py::reinterpret_borrow<py::array>(grid);
    if (!holds_kind(a, "iuf") || a.size() == 0) return;
    py::object np = g["np"];
    const double lo = to_double(np.attr("fmin").attr("reduce")(grid, py::arg("axis") = py::none()));
    const double hi = to_double(np.attr("fmax").attr("reduce")(grid, py::arg("axis") = py::none()));
    if (std::isnan(lo)) return;  // no depth at all
    const double dz = to_double(z);
    check_placeable_axis(lo + dz, hi + dz, lo != hi, "surface", "depth");
}

// The moved surface as the scene must be able to draw it (as a moved cube):
// its lines (IL and XL first, last, count) within reach and apart, its
// origin, its depths when z (null: none) shifts them, and the visuals' move.
void check_reach(const Globals& g, py::handle self, const std::array<py::object, 6>& lines, py::handle origin_xy,
                 py::handle move, py::handle z) {
    const char* axes[2] = {"inline", "crossline"};
    for (int a = 0; a < 2; ++a) {
        check_placeable_axis(to_double(lines[3 * a]), to_double(lines[3 * a + 1]), to_double(lines[3 * a + 2]) > 1.0,
                             "surface", axes[a]);
    }
    for (int k = 0; k < 2; ++k) check_placeable(to_double(origin_xy[py::int_(k)]), "surface", "the origin");
    if (z) check_depths(g, self, z);
    for (int k = 0; k < 3; ++k) check_placeable(to_double(move[py::int_(k)]), "surface", "the move of its visuals");
}

// Where a translation lands the surface: the moved origin, its first and last
// lines and the visuals' move, all worked out and checked, nothing changed.
struct Landing {
    py::object origin_ln, origin_xy, IL_FRST, XL_FRST, IL_LAST, XL_LAST, move;
};

Landing land(const Globals& g, py::object self, py::object x, py::object y, py::object z) {
    py::object np = g["np"];
    const py::int_ zero(0), one(1);
    self.attr("init_origin")();
    py::object sidx = self.attr("dict_sidx_ln");
    py::object IL_NCRT = sidx["IL_NCRT"], IL_AMNT = sidx["IL_AMNT"];
    py::object XL_NCRT = sidx["XL_NCRT"], XL_AMNT = sidx["XL_AMNT"];

    py::object before = np.attr("array")(self.attr("origin_xy"));  // a copy
    py::object moved = np.attr("array")(before);
    if (compare(x, zero, Py_NE)) moved[py::int_(0)] = py::object(moved[py::int_(0)]) + x;
    if (compare(y, zero, Py_NE)) moved[py::int_(1)] = py::object(moved[py::int_(1)]) + y;
    py::object survey = self.attr("survey");
    Landing l;
    l.origin_ln = g["xy2ln"](moved, py::arg("survey") = survey);
    l.origin_xy = g["ln2xy"](l.origin_ln, py::arg("survey") = survey);
    l.IL_FRST = l.origin_ln[py::int_(0)];
    l.XL_FRST = l.origin_ln[py::int_(1)];
    l.IL_LAST = l.IL_FRST + IL_NCRT * (IL_AMNT - one);
    l.XL_LAST = l.XL_FRST + XL_NCRT * (XL_AMNT - one);
    auto shift = unpack(l.origin_xy - before, 2);
    // The visuals' move as one vector of three numbers: a z that is not one
    // number (an array of one) fails here, not while the visuals move.
    l.move = np.attr("array")(py::make_tuple(shift[0], shift[1], -z), py::arg("dtype") = np.attr("float64"));
    check_reach(g, self, {l.IL_FRST, l.IL_LAST, IL_AMNT, l.XL_FRST, l.XL_LAST, XL_AMNT}, l.origin_xy, l.move,
                compare(z, zero, Py_NE) ? py::object(z) : py::object());
    return l;
}

}  // namespace

void init_corners(const Globals& g, py::object self) {
    py::object sidx = self.attr("dict_sidx_ln");
    py::object IL_FRST = sidx["IL_FRST"], XL_FRST = sidx["XL_FRST"];
    py::object IL_LAST = sidx["IL_LAST"], XL_LAST = sidx["XL_LAST"];
    // Around the outline: along the first inline, across, back along the last.
    py::list rows;
    rows.append(pair(IL_FRST, XL_FRST));
    rows.append(pair(IL_FRST, XL_LAST));
    rows.append(pair(IL_LAST, XL_LAST));
    rows.append(pair(IL_LAST, XL_FRST));
    py::object corners_ln = g["np"].attr("array")(rows);
    py::object corners_xy = g["ln2xy"](corners_ln, py::arg("survey") = self.attr("survey"));
    self.attr("corners_ln") = corners_ln;
    self.attr("corners_xy") = corners_xy;
}

void init_origin(py::object self) {
    self.attr("origin_ln") = self.attr("corners_ln")[py::int_(0)];
    self.attr("origin_xy") = self.attr("corners_xy")[py::int_(0)];
}

// A grid with no node has no depth to range over: its Z bounds are NaN,
// as a grid whose nodes are all NaN gives, so that such a surface (which
// set_gridz takes) also gets a range and loads.
py::object make_xyz_range(const Globals& g, py::object self) {
    py::object np = g["np"];
    py::object corners_xy = self.attr("corners_xy");
    py::object X = column(corners_xy, 0), Y = column(corners_xy, 1);
    py::object Z = self.attr("gridz")["array"];
    py::object amin = np.attr("amin"), amax = np.attr("amax");
    py::list lo, hi;
    for (const py::object& v : {X, Y}) {
        lo.append(amin(v));
        hi.append(amax(v));
    }
    const bool no_node = py::isinstance<py::array>(Z) && py::reinterpret_borrow<py::array>(Z).size() == 0;
    lo.append(no_node ? np.attr("nan") : amin(Z));
    hi.append(no_node ? np.attr("nan") : amax(Z));
    return np.attr("vstack")(py::make_tuple(lo, hi));
}

// Moves the record, corners and origin to the survey node nearest the origin
// shifted by (x, y), shifts every depth by z, and moves each existing visual
// by what the records moved (in the scene, z points up: depths show negated),
// so that it stands where a new visual would. Every check and conversion runs
// before the first change, so a failure leaves the surface as it was.
void translate_xyz(const Globals& g, py::object self, py::object x, py::object y, py::object z) {
    // A number must be finite; an array or a sequence goes on to numpy,
    // which refuses it in its own words; anything else is no number.
    const std::pair<const char*, py::handle> amounts[] = {{"x", x}, {"y", y}, {"z", z}};
    for (const auto& [name, amount] : amounts) {
        if (!py::isinstance<py::array>(amount) && !PySequence_Check(amount.ptr())) finite_real(amount, name);
    }
    const py::int_ zero(0);
    // the origin attributes init_origin may set, put back when refused
    const HeldAttributes held(self, {"origin_ln", "origin_xy"});
    const Landing l = restore_on_failure(
        [&] {
            Landing landing = land(g, self, x, y, z);
            if (compare(z, zero, Py_NE)) {
                // In place, as numpy adds: a grid that cannot take z fails
                // here, unchanged (and the origins go back).
                py::object gridz = self.attr("gridz");
                py::object grid = gridz["array"];
                PyObject* r = PyNumber_InPlaceAdd(grid.ptr(), z.ptr());
                if (!r) throw py::error_already_set();
                gridz["array"] = py::reinterpret_steal<py::object>(r);
            }
            return landing;
        },
        [&] { held.put_back(); });

    py::object sidx = self.attr("dict_sidx_ln");
    self.attr("origin_ln") = l.origin_ln;
    self.attr("origin_xy") = l.origin_xy;
    sidx["IL_FRST"] = l.IL_FRST;
    sidx["XL_FRST"] = l.XL_FRST;
    sidx["IL_LAST"] = l.IL_LAST;
    sidx["XL_LAST"] = l.XL_LAST;
    self.attr("init_corners")();

    transform_visuals(self, "translate", l.move);
}

void add_placement(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("init_corners", bind_front(&init_corners, g),
          "Makes corners_ln and corners_xy anew from dict_sidx_ln and the survey: 4 x 2 arrays of\n"
          "(inline, crossline) numbers and of map (X, Y), in the order first inline and first crossline,\n"
          "first inline and last crossline, last inline and last crossline, last inline and first crossline.");
    c.def("init_origin", &init_origin,
          "Sets origin_ln and origin_xy to the first corner: the first inline and first crossline.");
    c.def("make_xyz_range", bind_front(&make_xyz_range, g),
          "Returns the surface's range as a new 2 x 3 array: row 0 the minimum and row 1 the maximum of\n"
          "map X and Y over the corners and of Z over the grid (NaN for a grid with no node). Stores nothing.");
    c.def("translate_xyz", bind_front(&translate_xyz, g), py::arg("x") = 0, py::arg("y") = 0, py::arg("z") = 0,
          "Moves the surface by `x`, `y` in map units and every Z value by `z`, with its 3D visuals.\n\n"
          "The origin moves to the survey node nearest the origin shifted by (x, y); the index record,\n"
          "corners and visuals follow by what it moved. Raises TypeError for an amount that is not a\n"
          "number, ValueError for several numbers in one amount or for a move beyond the survey's\n"
          "conversions or the scene's reach, and AttributeError before init_corners has made the\n"
          "corners; each before anything changes.");
}

}  // namespace korvo::surface
