"""The point set's range, taken natively in one pass for plain n x 3 arrays,
is numpy's vstack((amin(xyz, axis=0), amax(xyz, axis=0))) in every case:
element type, NaN columns, infinities, row counts around the kernel's steps
and blocks. Any other array goes through numpy itself."""
import numpy as np
import pytest

from korvo_plugins.ravodov.point import Point

BLOCK = 1 << 16  # rows the kernel reads per block at least


def numpy_range(xyz):
    return np.vstack((np.amin(xyz, axis=0), np.amax(xyz, axis=0)))


def rows(n, dtype, seed=0):
    values = np.random.default_rng(seed).uniform(-1e4, 1e4, (n, 3))
    return values.astype(dtype)


def nan_at(where):
    def make(n, dtype):
        xyz = rows(n, dtype)
        if where == "one column":
            xyz[n // 2, 1] = np.nan
        elif where == "every row":
            xyz[:, 2] = np.nan
        elif where == "first row":
            xyz[0, 0] = np.nan
        elif where == "last row":
            xyz[-1, 2] = np.nan
        return xyz
    return make


def infinities(n, dtype):
    xyz = rows(n, dtype)
    xyz[n // 3, 0], xyz[-1, 1], xyz[0, 2] = -np.inf, np.inf, np.inf
    return xyz


CASES = [
    # (case, maker, counts, dtypes)
    ("random", lambda n, d: rows(n, d), (1, 2, 13, BLOCK * 3 + 7), ("float64", "float32", "int32", "int64",
                                                                      "int16", "uint8")),
    ("NaN in one column", nan_at("one column"), (3, 1001, BLOCK * 2 + 5), ("float64", "float32")),
    ("NaN in every row", nan_at("every row"), (1, 1001, BLOCK * 2 + 5), ("float64", "float32")),
    ("NaN in the first row", nan_at("first row"), (1, 1001, BLOCK * 2 + 5), ("float64", "float32")),
    ("NaN in the last row", nan_at("last row"), (2, 1001, BLOCK * 2 + 5), ("float64", "float32")),
    ("infinities", infinities, (3, 1001, BLOCK * 2 + 5), ("float64", "float32")),
]


@pytest.fixture
def numpy_calls(monkeypatch):
    """How often the range went through numpy's amin."""
    calls = []
    amin = np.amin
    monkeypatch.setattr(np, "amin", lambda *a, **k: calls.append(1) or amin(*a, **k))
    return calls


def point_range(xyz):
    p = Point("p")
    p.set_vertexes(xyz)
    p.set_xyz_range()
    return p.xyz_range


@pytest.mark.parametrize("case, make, n, dtype", [
    pytest.param(case, make, n, dtype, id="{}-{}-{}".format(case, n, dtype))
    for case, make, counts, dtypes in CASES for n in counts for dtype in dtypes])
def test_native_range_is_numpys(case, make, n, dtype, numpy_calls):
    xyz = make(n, dtype)
    want = numpy_range(xyz)
    numpy_calls.clear()
    got = point_range(xyz)
    assert not numpy_calls, "a plain array was reduced by numpy"
    assert got.dtype == xyz.dtype and got.shape == (2, 3) and got.flags.c_contiguous
    np.testing.assert_array_equal(got, want)  # by value: NaN equals NaN, a zero's sign may differ


@pytest.mark.parametrize("make", [
    pytest.param(lambda: rows(1001, "float64")[::2], id="strided rows"),
    pytest.param(lambda: np.asfortranarray(rows(1001, "float64")), id="Fortran order"),
    pytest.param(lambda: rows(1001, "float32").astype(">f4"), id="big-endian"),
    pytest.param(lambda: np.ma.masked_less(rows(1001, "float64"), 0), id="masked array"),
    pytest.param(lambda: np.asmatrix(rows(11, "float64")), id="matrix"),
    pytest.param(lambda: rows(5, "float64").tolist(), id="list"),
    pytest.param(lambda: rows(11, "float64")[:, :2], id="two columns"),
    pytest.param(lambda: rows(11, "float64").astype(bool), id="bool"),
    pytest.param(lambda: rows(11, "float64").astype(np.float16), id="float16"),
    pytest.param(lambda: np.frombuffer(b"\0" + rows(11, "float64").tobytes(), "float64", offset=1).reshape(-1, 3),
                 id="unaligned"),
])
def test_other_arrays_go_through_numpy(make, numpy_calls):
    xyz = make()
    want = numpy_range(xyz)
    numpy_calls.clear()
    got = point_range(xyz)
    assert numpy_calls
    assert type(got) is type(want) and got.dtype == want.dtype
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("dtype", ["float64", "int32"])
def test_no_rows_raise_what_numpy_raises(dtype):
    xyz = np.zeros((0, 3), dtype)
    with pytest.raises(ValueError) as numpy_error:
        numpy_range(xyz)
    p = Point("p")
    p.set_vertexes(xyz)
    with pytest.raises(ValueError) as error:
        p.set_xyz_range()
    assert str(error.value) == str(numpy_error.value)  # the minimum's, taken first
    assert p.xyz_range is None
