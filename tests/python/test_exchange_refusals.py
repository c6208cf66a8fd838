"""What the exchange-file writers refuse, and how: a property no format of
the file holds is refused before any file is made, naming the property; a
missing property is the KeyError naming those there are."""
import os

import numpy as np
import pytest

from cube_fixtures import make_cube, make_vidx, ramp

VIDX = make_vidx(il=(100, 2, 3), xl=(10, 1, 4), dp=(100, 4, 5))


def one_beyond_float32(vidx, n):
    values = ramp(vidx, np.float64)
    values[1, 2, 3] = -1e39
    return values


# Properties refused: (fill of the property "odd", the call, the error and its message).
REFUSED = {
    "Ostrel, long double": (lambda vidx, n: ramp(vidx, np.longdouble),
                            lambda cube, folder: cube.write_ost_parms(str(folder / "c"), "odd"),
                            ValueError, "Property 'odd' holds values of dtype .* cannot hold exactly"),
    "SEG-Y, a float64 beyond float32's range": (one_beyond_float32,
                                                lambda cube, folder: cube.write_segy(str(folder / "c.sgy"), "odd"),
                                                ValueError, r"Property 'odd' holds the value -1e\+39, beyond the range"),
    "a section of a missing property": (None, lambda cube, folder: cube.get_section("nothing", "iline", 100),
                                        KeyError, r"No property 'nothing' \(there are: odd\)"),
}


@pytest.mark.parametrize("case", REFUSED)
def test_a_refusal_names_the_property_and_no_file_is_made(tmp_path, case):
    fill, call, error, words = REFUSED[case]
    cube = make_cube(vidx=VIDX, props=("odd",), fill=fill, sections=False)
    with pytest.raises(error, match=words):
        call(cube, tmp_path)
    assert os.listdir(tmp_path) == []
