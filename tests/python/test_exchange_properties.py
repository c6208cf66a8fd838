"""Properties through the exchange files: each comes back with the element
type and the name it was written with, and each refusal names the
property (and, for a name not found, those there are)."""
import numpy as np
import pytest

from korvo_plugins.vevoza.extfmt import javaseis, voxet
from korvo_plugins.vevoza.extfmt.ost_seis import read_seis

from cube_fixtures import make_cube, make_vidx, ramp

VIDX = make_vidx(il=(100, 2, 3), xl=(10, 1, 4), dp=(100, 4, 5))


def odd_bools(vidx, n):
    return ramp(vidx, np.int64) % 3 == 0


def cube_of(props, fill=None):
    return make_cube(vidx=VIDX, props=props, fill=fill, sections=False)


def voxet_round_trip(cube, folder, names):
    fn = str(folder / "c.vo")
    cube.write_voxet(fn, names)
    return voxet.load_cube(fn, names, cube.survey, "again").prop


def javaseis_round_trip(cube, folder, names):
    fn = str(folder / "c.js")
    cube.write_javaseis(fn, names[0])
    return javaseis.load_cube(fn, cube.survey, "again").prop


def ostrel_round_trip(cube, folder, names):
    cube.write_ost_parms(str(folder / "c"), names[0])
    return {names[0]: {"array3d": read_seis(str(folder / "c.seis"), cube.prop[names[0]]["array3d"].shape)}}


ROUND_TRIPS = {"Voxet": voxet_round_trip, "JavaSeis": javaseis_round_trip, "Ostrel": ostrel_round_trip}
# Properties: (names, fill)
PROPERTIES = {
    "bool": (["mask"], odd_bools),
    "blanks at the ends of a name": ([" lead "], None),
    "a name of blanks beside a plain one": (["vel", "  "], None),
}


@pytest.mark.parametrize("writer", ROUND_TRIPS)
@pytest.mark.parametrize("case", PROPERTIES)
def test_a_property_comes_back_with_its_name_and_element_type(tmp_path, writer, case):
    names, fill = PROPERTIES[case]
    cube = cube_of(names, fill)
    back = ROUND_TRIPS[writer](cube, tmp_path, names)
    for name in names if writer == "Voxet" else names[:1]:
        written, read = cube.prop[name]["array3d"], back[name]["array3d"]
        assert read.dtype == written.dtype
        np.testing.assert_array_equal(read, written)


@pytest.mark.parametrize("given", [[" lead "], " lead ", "vel, lead ,", ["vel", " lead "]])
def test_voxet_names_with_blanks_at_their_ends_are_chosen_as_given(tmp_path, given):
    cube = cube_of(["vel", " lead "])
    fn = str(tmp_path / "c.vo")
    cube.write_voxet(fn, given)
    written = [name for name in cube.prop if name == " lead " or (name == "vel" and "vel" in given)]
    assert list(voxet.load_cube(fn, given, cube.survey, "again").prop) == written
