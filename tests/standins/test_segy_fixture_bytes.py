"""The SEG-Y writer's files are byte for byte those kept in data/segy/
(see segy_fixture_cubes), written with no SEG-Y library to import: segyio
is hidden from the interpreter that writes them. Where segyio is
installed, it reads every kept file back as an independent reader."""
import os

import numpy as np
import pytest

from child_support import child
from segy_fixture_cubes import DATA, FIXTURES
from segy_reader import needs_segyio, segyio

STANDINS = os.path.dirname(os.path.abspath(__file__))

WRITE_ALL = """
sys.modules["segyio"] = None  # its import raises ImportError
sys.path.insert(0, {standins!r})
import segy_fixture_cubes as cubes
for name in cubes.FIXTURES:
    cubes.write_fixture(name, os.path.join(FOLDER, name + ".sgy"), os.path.join(FOLDER, name + ".txt"))
"""


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    folder = tmp_path_factory.mktemp("segy_without_segyio")
    status, err = child(WRITE_ALL.format(standins=STANDINS), folder)
    assert status == 0, err
    return folder


@pytest.mark.slow
@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_file_is_the_kept_bytes(written, name):
    with open(os.path.join(DATA, name + ".sgy"), "rb") as f:
        kept = f.read()
    assert (written / (name + ".sgy")).read_bytes() == kept


@needs_segyio
@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_kept_file_reads_back_with_segyio(name):
    cube = FIXTURES[name][0]()
    values = cube.prop["v"]["array3d"]
    with segyio.open(os.path.join(DATA, name + ".sgy"), iline=189, xline=193) as f:
        lines = [(h[segyio.TraceField.INLINE_3D], h[segyio.TraceField.CROSSLINE_3D]) for h in f.header]
        assert lines == [tuple(ln) for ln in cube.get_traces_ln().tolist()]
        back = f.trace.raw[:].reshape(values.shape)
        vidx = cube.dict_vidx
        assert f.samples.tolist() == [vidx["DP_FRST"] + vidx["DP_NCRT"] * k for k in range(vidx["DP_AMNT"])]
    np.testing.assert_array_equal(back, values.astype(back.dtype))
