"""Cube properties: forwarding to the companion property operations,
removal and renaming with the store's rows, colour maps, percentiles."""
import logging
import os
import subprocess

import numpy as np
import pytest

from korvo_plugins.vevoza import cube as cube_mod

from cube_fixtures import make_cube, make_vidx, ramp

Cube = cube_mod.Cube


class Recorder:
    def __init__(self, result="ignored"):
        self.calls, self.result = [], result

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.result


@pytest.mark.parametrize("method, args, kwargs, expected_args, expected_kwargs", [
    ("add_property", ("vel",), {"array": 1, "clip": 2, "save": False}, ("vel",),
     {"array": 1, "clip": 2, "save": False}),
    ("set_clip", ("vel",), {}, ("vel",), {"clip": None}),
    ("set_clip", ("vel", [0, 1]), {}, ("vel",), {"clip": [0, 1]}),
    ("set_gradient", ("vel",), {}, ("vel",), {"gradient": None}),
    ("set_gradient", (), {"prop_name": "vel", "gradient": "gray"}, ("vel",), {"gradient": "gray"}),
    ("make_colormap", ("vel",), {}, ("vel",), {}),
    ("set_current_property", (), {"prop_name": "vel"}, (), {"prop_name": "vel"}),
    ("set_current_property", (), {}, (), {}),
])
def test_forwarders_hand_the_cube_and_arguments_on(monkeypatch, method, args, kwargs, expected_args,
                                                   expected_kwargs):
    spy = Recorder()
    monkeypatch.setattr(cube_mod, method, spy)
    cube = Cube()
    assert getattr(cube, method)(*args, **kwargs) is None
    assert spy.calls == [((cube,) + expected_args, expected_kwargs)]


def test_set_current_property_takes_keywords_only_and_add_property_one_name():
    cube = Cube()
    with pytest.raises(TypeError):
        cube.set_current_property("vel")
    with pytest.raises(TypeError):
        cube.add_property("vel", "other", array=np.zeros((1, 1, 1)))


@pytest.mark.parametrize("array, error", [
    (np.zeros((11, 21, 50), np.float32), ValueError),
    (np.zeros(11 * 21 * 51, np.float32), ValueError),
    (np.full((11, 21, 51), None), TypeError),
])
def test_add_property_refuses_arrays_that_do_not_fit_the_grid(array, error):
    cube = make_cube()
    record = cube.prop["vel"]
    with pytest.raises(error, match="'vel'"):
        cube.add_property("vel", array=array)
    assert cube.prop["vel"] is record


def test_init_colormap_walks_the_properties_in_their_order(monkeypatch):
    cube = make_cube(props=("b", "a", "c"))
    spy = Recorder()
    monkeypatch.setattr(cube_mod, "make_colormap", spy)
    cube.init_colormap()
    assert [args[1] for args, _ in spy.calls] == ["b", "a", "c"]
    Cube().init_colormap()
    assert len(spy.calls) == 3


class FakeStore:
    """Records the calls the cube makes on its own store."""
    events = []

    def __init__(self, file=None):
        self.file = file
        self.events.append(("open", file))
        owner = self

        class Connection:
            def close(self):
                owner.events.append(("close",))

            def commit(self):
                owner.events.append(("commit",))

        self.connect = Connection()

    def remove_props(self, name, prop_name=None):
        self.events.append(("remove_props", name, prop_name))


@pytest.fixture
def store(monkeypatch):
    FakeStore.events = []
    monkeypatch.setattr(cube_mod, "DBSQLite", FakeStore)
    return FakeStore


def test_removing_the_current_property_chooses_another_first(store):
    cube = make_cube(props=("vel", "den"))
    cube.set_database("project.db")
    seen = []

    class Watching(type(cube)):
        def set_current_property(self, **kwargs):
            seen.append(("vel" in self.prop, list(store.events)))
            super().set_current_property(**kwargs)

    cube.__class__ = Watching
    cube.remove_property("vel")
    assert seen == [(True, [])]
    assert store.events == [("open", "project.db"), ("remove_props", "cube", "vel"), ("close",)]
    assert list(cube.prop) == ["den"] and cube.current_property == "den"
    cube.remove_property(property_name="den")
    assert cube.prop == {} and cube.current_property is None


def test_removing_another_property_keeps_the_current_one(store):
    cube = make_cube(props=("vel", "den"))
    cube.set_database("p.db")
    cube.remove_property("den")
    assert cube.current_property == "vel" and list(cube.prop) == ["vel"]
    with pytest.raises(KeyError):
        cube.remove_property("nothing")
    assert store.events[-2] == ("remove_props", "cube", "nothing")


def test_rename_moves_the_record_last_and_the_current_name_with_it(store):
    cube = make_cube(props=("vel", "den", "amp"))
    cube.set_database("p.db")
    record = cube.prop["vel"]
    cube.rename_property("vel", "speed")
    assert list(cube.prop) == ["den", "amp", "speed"] and cube.prop["speed"] is record
    assert cube.current_property == "speed"
    assert store.events == [("open", "p.db"), ("remove_props", "cube", "vel"), ("close",)]
    cube.rename_property("den", new_name="rho")
    assert cube.current_property == "speed" and list(cube.prop) == ["amp", "speed", "rho"]


@pytest.mark.parametrize("new_name", ["den", "vel"])
def test_rename_onto_a_held_name_is_refused_before_anything_changes(store, new_name):
    cube = make_cube(props=("vel", "den"))
    cube.set_database("p.db")
    records = dict(cube.prop)
    with pytest.raises(ValueError, match="exists"):
        cube.rename_property("vel", new_name)
    assert cube.prop == records and list(cube.prop) == ["vel", "den"]
    assert cube.current_property == "vel" and store.events == []


PERCENTS = (0, 10, 50, 90, 100)


def float32_percentile(array, p):
    """numpy's linear percentile of float32 samples as the cube takes it on
    every numpy version: the two samples around the rank, their difference
    in float32, the interpolation in float64 (numpy 2 interpolates in float32)."""
    ordered = np.sort(array, axis=None)
    if np.isnan(ordered[-1]):
        return np.float64(np.nan)
    rank = (ordered.size - 1) * (p / 100)
    below = int(np.floor(rank))
    a, b = ordered[below], ordered[min(below + 1, ordered.size - 1)]
    t = rank - below
    diff = float(np.subtract(b, a))
    return np.float64(float(b) - diff * (1 - t) if t >= 0.5 else float(a) + diff * t)


def numpy_percentiles(array):
    """The percentiles as the cube gives them on every numpy version, each a
    numpy float64: numpy's values, those of float32 samples as numpy 1
    computes them (see float32_percentile)."""
    if array.dtype == np.float32:
        with np.errstate(invalid="ignore", over="ignore"):  # inf - inf, as numpy's own
            return [float32_percentile(array, p) for p in PERCENTS]
    return [np.float64(np.percentile(array, p)) for p in PERCENTS]


def assert_same_values(got, expected):
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert type(g) is type(e)
        assert np.array_equal(np.asarray(g), np.asarray(e), equal_nan=True), (got, expected)
        assert np.signbit(g) == np.signbit(e) or g == 0


def arrays_for_percentiles():
    rng = np.random.default_rng(7)
    shapes = [(3, 4, 5), (2, 3, 7), (1, 1, 1), (5, 5, 9)]
    out = []
    for n, shape in enumerate(shapes):
        for dtype in (np.float32, np.float64):
            a = rng.normal(0, 10 ** n, shape).astype(dtype)
            out.append(a)
            ties = np.round(a / 3).astype(dtype)  # many equal values
            out.append(ties)
    out.append(np.array([1, 2, 3, 4], np.float32).reshape(1, 1, 4))
    out.append(np.array([-np.inf, 1, 2, np.inf], np.float64).reshape(1, 2, 2))
    out.append(np.array([3.4e38, -3.4e38, 1e-30, 0], np.float32).reshape(1, 1, 4))
    out.append(np.array([1, np.nan, 3, 4], np.float32).reshape(1, 1, 4))
    out.append(np.arange(24, dtype=np.int16).reshape(2, 3, 4))
    out.append(np.asfortranarray(rng.normal(size=(4, 5, 6))))
    out.append(rng.normal(size=(4, 10, 6)).astype(np.float32)[:, ::2, :])
    return out


@pytest.mark.parametrize("array", arrays_for_percentiles())
def test_percentiles_are_numpys_exactly(array):
    cube = Cube()
    cube.prop["p"] = {"array3d": array}
    cube.calc_prop_percentile()
    assert_same_values(cube.prop["p"]["arrayPercentiles"], numpy_percentiles(array))


FLOAT_KINDS = ("spread", "equal", "ties", "signed zeros", "infinities", "subnormals", "nan")
INT_KINDS = ("spread", "equal", "ties")


def sample_values(dtype, kind, size):
    """`size` values of one kind in `dtype`, as a (1, 1, size) property."""
    rng = np.random.default_rng(size)
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        v = {"spread": lambda: rng.integers(info.min, info.max, size, endpoint=True),
             "equal": lambda: np.full(size, info.max),
             "ties": lambda: rng.integers(0, 4, size)}[kind]()
    else:
        tiny = np.finfo(dtype).smallest_subnormal
        v = {"spread": lambda: rng.normal(0, 50, size),
             "equal": lambda: np.full(size, -2.5),
             "ties": lambda: rng.integers(-2, 2, size) / 4,
             "signed zeros": lambda: rng.choice([-0.0, 0.0, 0.0, 1.0], size),
             "infinities": lambda: rng.choice([-np.inf, np.inf, -1.0, 3.0], size),
             "subnormals": lambda: rng.integers(-40, 40, size) * tiny,
             "nan": lambda: np.where(np.arange(size) == size // 2, np.nan, rng.normal(0, 1, size))}[kind]()
    return np.asarray(v).astype(dtype).reshape(1, 1, size)


def percentile_cases():
    cases = []
    for dtype in (np.float32, np.float64, np.int16, np.uint8):
        kinds = INT_KINDS if np.issubdtype(dtype, np.integer) else FLOAT_KINDS
        cases += [(dtype, kind, size) for kind in kinds for size in (1, 2, 3, 1000)]
    # a few million: the keys are counted on every core and refined before the selection
    cases += [(np.float32, "spread", 3_000_000), (np.float32, "ties", 3_000_000), (np.float64, "spread", 3_000_000),
              (np.float64, "nan", 3_000_000), (np.float32, "infinities", 3_000_000), (np.int16, "spread", 3_000_000),
              (np.uint8, "ties", 3_000_000)]
    return cases


@pytest.mark.parametrize("dtype, kind, size", percentile_cases(),
                         ids=lambda v: getattr(v, "__name__", str(v)))
def test_percentiles_match_numpy_for_every_dtype_and_kind_of_values(dtype, kind, size):
    array = sample_values(dtype, kind, size)
    cube = Cube()
    cube.prop["p"] = {"array3d": array}
    with np.errstate(invalid="ignore"):  # numpy's own inf - inf
        cube.calc_prop_percentile()
        expected = numpy_percentiles(array)
    assert_same_values(cube.prop["p"]["arrayPercentiles"], expected)


@pytest.mark.parametrize("array", [
    sample_values(np.float32, "nan", 100_000).reshape(10, 100, 100),
    np.asfortranarray(sample_values(np.float64, "spread", 200_000).reshape(20, 100, 100)),
    sample_values(np.int16, "spread", 100_000).reshape(10, 100, 100)[:, ::3, :],
])
def test_percentiles_leave_the_array_untouched(array):
    before = array.copy(order="A")
    cube = Cube()
    cube.prop["p"] = {"array3d": array}
    cube.calc_prop_percentile()
    assert cube.prop["p"]["array3d"] is array
    assert array.tobytes(order="A") == before.tobytes(order="A") and array.flags.writeable


RACE_CHILD = """
import sys, threading
sys.path[:0] = [{root!r}, {root!r} + "/korvo_plugins", {root!r} + "/host"]
import numpy as np
from korvo_plugins.vevoza.cube import Cube
array = np.random.default_rng(0).normal(0, 1, (20, 100, 2000)).astype(np.float32)
cube = Cube()
cube.prop["p"] = {{"array3d": array}}
stop = threading.Event()
def flip():
    while not stop.is_set():
        np.negative(array, out=array)  # numpy lets go of the interpreter meanwhile
writer = threading.Thread(target=flip)
writer.start()
try:
    for _ in range(20):
        try:
            cube.calc_prop_percentile()
            assert len(cube.prop["p"]["arrayPercentiles"]) == 5
        except RuntimeError as e:
            assert "changed while their percentiles were computed" in str(e), e
finally:
    stop.set()
    writer.join()
print("survived")
"""


@pytest.mark.slow
def test_percentiles_of_values_changed_meanwhile_fail_cleanly(tmp_path):
    # Another thread rewrites the samples while the kernel reads them without
    # the interpreter lock: numbers or a clear error, never a crash.
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    done = subprocess.run(["/usr/bin/python3", "-c", RACE_CHILD.format(root=root)], capture_output=True, text=True,
                          cwd=tmp_path, timeout=60)
    assert (done.returncode, done.stdout) == (0, "survived\n"), done.stderr[-2000:]


def test_percentiles_worked_examples_and_logging(caplog):
    caplog.set_level(logging.INFO, logger="korvo")
    cube = Cube()
    cube.calc_prop_percentile()
    assert caplog.messages == ["Calculating property percentiles..."] and cube.prop == {}
    cube.prop["a"] = {"array3d": np.arange(101, dtype=np.float64).reshape(1, 1, 101)}
    cube.prop["b"] = {"array3d": np.array([1, 2, 3, 4], np.float32).reshape(1, 2, 2),
                      "arrayPercentiles": "old"}
    cube.calc_prop_percentile()
    assert caplog.messages.count("Calculating property percentiles...") == 2
    assert cube.prop["a"]["arrayPercentiles"] == [0, 10, 50, 90, 100]
    b = cube.prop["b"]["arrayPercentiles"]
    assert isinstance(b, list) and b[1] == pytest.approx(1.3) and b[2] == 2.5


def test_percentiles_stop_at_a_record_without_values():
    cube = Cube()
    cube.prop["a"] = {"array3d": np.ones((1, 1, 2))}
    cube.prop["b"] = {"array2d": np.ones((1, 2))}
    with pytest.raises(KeyError):
        cube.calc_prop_percentile()
    assert cube.prop["a"]["arrayPercentiles"] == [1.0] * 5
