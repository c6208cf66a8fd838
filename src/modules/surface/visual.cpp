// The 3D visual: the depth grid as a surface mesh coloured per node, placed
// on the survey.
#include "bind/pyops.hpp"
#include "surface.hpp"

namespace korvo::surface {

using namespace korvo::bind;

namespace {

// Edge colour as 0-1 floats from the style's 0-255 numbers; transparent
// black when edges are not drawn.
py::list edge_color_of(py::object surf_style) {
    py::object color = truth(surf_style["draw_edge"]) ? surf_style["edge_color"]
                                                       : py::object(py::make_tuple(0, 0, 0, 0));
    py::list out;
    const py::float_ full(255.0);
    for (auto component : color) out.append(py::reinterpret_borrow<py::object>(component) / full);
    return out;
}

// Grid node [i, j] at (i, j, value) goes to the map position of inline
// IL_FRST + i * IL_NCRT and crossline XL_FRST + j * XL_NCRT, at scene
// z = -value (the scene's z points up, depths down). Crossline indexes run
// along azimuth["iline"]; inline indexes 90 degrees clockwise from it, or
// anticlockwise on a survey whose thumb is "up", which mirrors the inline
// axis alone so that depths stay below the datum.
void place(const Globals& g, py::object self, py::object transform) {
    py::object survey = self.attr("survey");
    if (compare(survey.attr("thumb"), py::str("up"), Py_EQ)) {
        transform.attr("scale")(py::make_tuple(-1, 1, 1));
    }
    transform.attr("scale")(py::make_tuple(1, 1, -1));

    py::object step = survey.attr("step");
    auto il = unpack(step["iline"], 2);
    auto xl = unpack(step["xline"], 2);
    const py::int_ two(2);
    py::object sqrt = g["sqrt"];
    py::object lenUnitIL = sqrt(pow(il[0], two) + pow(il[1], two));
    py::object lenUnitXL = sqrt(pow(xl[0], two) + pow(xl[1], two));
    py::object sidx = self.attr("dict_sidx_ln");
    py::object scaleIL = lenUnitIL * sidx["IL_NCRT"];
    py::object scaleXL = lenUnitXL * sidx["XL_NCRT"];
    transform.attr("scale")(py::make_tuple(scaleIL, scaleXL, 1));

    py::object azimuth_iline = survey.attr("azimuth")["iline"];
    py::object turn = azimuth_iline - py::int_(90);
    transform.attr("rotate")(turn, py::make_tuple(0, 0, 1));

    self.attr("init_origin")();
    auto origin = unpack(self.attr("origin_xy"), 2);
    transform.attr("translate")(py::make_tuple(origin[0], origin[1], 0));
}

}  // namespace

void make_vs3d(const Globals& g, py::object self, py::object parent) {
    py::object surf_style = self.attr("surf_style");
    py::list edge_color = edge_color_of(surf_style);
    py::object grid = self.attr("gridz")["array"];

    py::object record = self.attr("prop")[self.attr("current_property")];
    py::object prop_array = record[self.attr("prop_array_key")];
    py::object colors = record["colormap"].attr("map")(prop_array, "float");
    if (truth(surf_style["face_pure"])) {
        colors[py::make_tuple(whole(), whole())] = surf_style["face_color"];
    }

    py::object surf = g["vsSurface"](py::arg("z") = grid, py::arg("colors") = colors,
                                     py::arg("edge_color") = edge_color);
    surf.attr("transform") = g["scene"].attr("transforms").attr("MatrixTransform")();
    place(g, self, surf.attr("transform"));
    surf.attr("interactive") = true;
    surf.attr("unfreeze")();
    surf.attr("name") = self.attr("name");
    surf.attr("vertexes") = self.attr("vertexes");
    surf.attr("prop") = self.attr("prop");
    surf.attr("freeze")();
    self.attr("vs3d")[parent] = surf;
}

void add_visual(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("make_vs3d", bind_front(&make_vs3d, g), py::arg("parent") = "viewer",
          "Makes the surface's 3D visual for the viewer named `parent` and keeps it in vs3d[parent].\n\n"
          "A mesh over the Z grid, each node coloured by the current property through its colour map (or\n"
          "the style's pure face colour), edges as the style says, placed on the survey with depths down.");
}

}  // namespace korvo::surface
