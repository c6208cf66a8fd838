"""A malformed Voxet header, JavaSeis properties file or Ostrel parameter
file is refused with a ValueError naming the file and what is wrong with
it: the line, the entry it lacks, or that it is not text."""
import os
import re

import pytest

from korvo_plugins.vevoza.extfmt import javaseis, voxet
from korvo_plugins.vevoza.extfmt.ost_seis import read_parm, read_seis

from cube_fixtures import make_cube, make_vidx

VIDX = make_vidx(il=(100, 2, 3), xl=(10, 1, 4), dp=(100, 4, 5))


def voxet_export(cube, folder):
    fn = str(folder / "c.vo")
    cube.write_voxet(fn)
    return fn, lambda: voxet.load_cube(fn, None, cube.survey, "again")


def javaseis_export(cube, folder):
    fn = str(folder / "c.js")
    cube.write_javaseis(fn)
    return os.path.join(fn, javaseis.PROPERTIES), lambda: javaseis.load_cube(fn, cube.survey, "again")


def ostrel_export(cube, folder):
    cube.write_ost_parms(str(folder / "c"))
    parms, seis = str(folder / "c.parms"), str(folder / "c.seis")
    return parms, lambda: (read_parm(parms), read_seis(seis, cube.prop["vel"]["array3d"].shape))


def replaced(pattern, by):
    return lambda data: re.sub(pattern.encode(), by.encode(), data, flags=re.M)


def binary(data):
    return data[:20] + b"\xff\xfe\x00\x80" + data[20:]


# Malformed files: (export, how the file is spoiled, what the message says).
MALFORMED = {
    "Voxet without PROP_FILE": (voxet_export, replaced(r"^PROP_FILE .*\n", ""), "lacks PROP_FILE of property 1"),
    "Voxet AXIS_N of words": (voxet_export, replaced(r"^AXIS_N .*$", "AXIS_N a b c"),
                              r"line \d+: a count of AXIS_N must be a whole number, not 'a'"),
    "Voxet AXIS_N of two counts": (voxet_export, replaced(r"^AXIS_N .*$", "AXIS_N 4 5"),
                                   r"line \d+: AXIS_N needs 3 counts, not 2"),
    "Voxet PROPERTY without a number": (voxet_export, replaced(r'^PROPERTY 1 ', 'PROPERTY one '),
                                        r"line \d+: the property number of PROPERTY must be a whole number"),
    "Voxet PROP_ESIZE of a word": (voxet_export, replaced(r"^PROP_ESIZE 1 .*$", "PROP_ESIZE 1 four"),
                                   r"line \d+: PROP_ESIZE must be a whole number, not 'four'"),
    "JavaSeis without IL_AMNT": (javaseis_export, replaced(r"^IL_AMNT .*\n", ""), "lacks IL_AMNT"),
    "JavaSeis without PROPERTY": (javaseis_export, replaced(r"^PROPERTY .*\n", ""), "lacks PROPERTY"),
    "JavaSeis IL_AMNT of a word": (javaseis_export, replaced(r"^IL_AMNT .*$", "IL_AMNT = three"),
                                   "IL_AMNT must be a whole number, not 'three'"),
    "JavaSeis of binary bytes": (javaseis_export, binary, "is not a text file: byte 20 is not UTF-8"),
    "JavaSeis line without =": (javaseis_export, replaced(r"^IL_AMNT = ", "IL_AMNT "),
                                r"line \d+ is not KEY = value"),
    "Ostrel parameters of binary bytes": (ostrel_export, binary, "is not a text file: byte 20 is not UTF-8"),
    "Ostrel parameter line without =": (ostrel_export, replaced(r"^NUM_SAMPLES = ", "NUM_SAMPLES "),
                                        r"line \d+ is not KEY = value"),
}


@pytest.mark.parametrize("case", MALFORMED)
def test_a_malformed_file_is_a_value_error_naming_it_and_what_is_wrong(tmp_path, case):
    export, spoil, words = MALFORMED[case]
    cube = make_cube(vidx=VIDX, sections=False)
    path, load = export(cube, tmp_path)
    with open(path, "rb") as f:
        data = f.read()
    spoiled = spoil(data)
    assert spoiled != data
    with open(path, "wb") as f:
        f.write(spoiled)
    with pytest.raises(ValueError, match=words) as raised:
        load()
    assert path in str(raised.value)
