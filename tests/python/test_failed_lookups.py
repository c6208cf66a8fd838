"""A lookup that fails with anything but AttributeError (a MemoryError, a
property's own error) reaches the caller of a native method, as Python's
hasattr() and getattr(obj, name, default) let it through: it is never taken
for an absent attribute, which would skip a check or quietly take another
road."""
import numpy as np
import pytest

from cube_fixtures import make_cube, make_vidx
from gsurface_support import laid_surface
from hostile_support import failing_lookup


class LookupFailed(Exception):
    pass


def cube():
    return make_cube(vidx=make_vidx(il=(100, 2, 3), xl=(10, 1, 4), dp=(100, 4, 5)))


# (object, attribute whose lookup fails, call)
CASES = {
    "add_property checks the array": (cube, "dict_vidx", lambda c, tmp: c.add_property("new", array=np.zeros((3, 4, 5)))),
    "a section number snaps to a line": (cube, "dict_vidx", lambda c, tmp: c.set_section_number({"iline": 101})),
    "the geometry record to write": (cube, "dict_sgmt", lambda c, tmp: c.write_sgmt(str(tmp / "g.txt"))),
    "a new index drops trace lists": (cube, "traces_ln", lambda c, tmp: c.make_from_vidx(dict(c.dict_vidx), c.survey)),
    "a translation carries line sections": (cube, "aline_section", lambda c, tmp: c.translate_xyz(ax=1.0)),
    "a copied surface's index": (laid_surface, "dict_sidx_ln", lambda s, tmp: s.copy_object("copy")),
}


@pytest.mark.parametrize("case", CASES)
def test_a_failed_lookup_is_raised_not_taken_for_absence(tmp_path, case):
    make, attr, call = CASES[case]
    obj = failing_lookup(make(), attr, error=LookupFailed, once=False)
    with pytest.raises(LookupFailed):
        call(obj, tmp_path)
