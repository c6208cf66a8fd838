"""Cube properties interpolated between gridded surfaces and masks below a
surface: the per-inline functions, serially and as joblib jobs in worker
processes, and the two menu handlers driven with a data tree."""
import logging
import pickle
import re

import numpy as np
import pytest
from joblib import Parallel, delayed

from bartender_support import cube_from_vidx, make_gsurface, make_tree, walk_reference, widened
from korvo_plugins.vevoza import bartender
from korvo_plugins.vevoza.bartender import Bartender, cube_prop_line, mask_line


def done_lines(caplog):
    return [r.getMessage() for r in caplog.records if r.getMessage().startswith("Done IL")]


@pytest.fixture
def info(caplog):
    caplog.set_level(logging.INFO, logger="korvo")
    return caplog


# ------------------------------------------------------------ cube_prop_line

@pytest.mark.parametrize("depths, values, samples, expected", [
    # between two surfaces; at a surface its own value
    ((10, 20), (1, 3), (0, 5, 10, 15, 20, 25), (1, 1, 1, 2, 3, 3)),
    # samples coarser than the layers: 20 lies in 12..30, 40 below the deepest
    ((10, 12, 30), (1, 2, 4), (0, 20, 40, 60), (1, 2 + 2 * 8 / 18, 4, 4)),
    # one surface: its value everywhere, negative sample depths included
    ((50,), (7,), (-30, 0, 50, 4000050), (7, 7, 7, 7)),
    # a surface named twice: the zero-thickness layer gives its top value
    ((10, 10, 30), (1, 5, 9), (10, 20), (1, 7)),
], ids=["two", "coarse", "one", "twice"])
def test_cube_prop_line_interpolates_between_the_surfaces_around_each_sample(
        info, depths, values, samples, expected):
    d, v = widened(depths, values)
    out = cube_prop_line(1, 3, len(samples), np.asarray(samples, dtype=float), d, v)
    assert out.dtype == np.float64 and out.shape == (3, len(samples))
    for trace in out:
        np.testing.assert_allclose(trace, expected, rtol=0, atol=1e-12)
    assert done_lines(info) == ["Done IL = 1"]


def test_cube_prop_line_values_never_leave_the_surrounding_surfaces():
    rng = np.random.default_rng(7)
    depths = np.sort(rng.uniform(100, 200, 25))
    values = rng.uniform(-1, 1, 25)
    samples = np.linspace(0, 400, 23)  # far coarser than the layers
    d, v = widened(depths, values, shape=(1, 1))
    out = cube_prop_line(0, 1, len(samples), samples, d, v)[0]
    np.testing.assert_allclose(out, walk_reference(depths, values, samples), rtol=0, atol=1e-12)
    below = samples > depths[-1]
    assert np.all(out[below] == values[-1])
    inside = (samples > depths[0]) & ~below
    idx = np.searchsorted(depths, samples[inside])  # the surface just below each sample
    lo = np.minimum(values[idx - 1], values[idx])
    hi = np.maximum(values[idx - 1], values[idx])
    assert np.all((out[inside] >= lo - 1e-12) & (out[inside] <= hi + 1e-12))


def test_cube_prop_line_reads_each_trace_at_its_own_node_and_leaves_its_inputs():
    shape = (3, 4)
    i, j = np.indices(shape)
    top, bottom = 10.0 + i + j, 30.0 + 2 * i * j
    d = [top - 4e6, top, bottom, bottom + 4e6]
    v = [np.ones(shape), np.ones(shape), (1.0 + j).astype(np.float32), (1.0 + j).astype(np.float32)]
    before = [a.copy() for a in d + v]
    samples = np.arange(0.0, 60.0, 3.0)
    out = cube_prop_line(2, 4, len(samples), samples, d, v)
    for jj in range(4):
        want = walk_reference([top[2, jj], bottom[2, jj]], [1.0, 1.0 + jj], samples)
        np.testing.assert_allclose(out[jj], want, rtol=0, atol=1e-12)
    for a, b in zip(d + v, before):
        np.testing.assert_array_equal(a, b)
    # by name, and a grid larger than the inline is read on its first NXL nodes
    np.testing.assert_array_equal(
        cube_prop_line(i=2, NXL=2, NDP=len(samples), DP=samples, depth_arrays=d, prop_arrays=v), out[:2])


@pytest.mark.parametrize("call, error, text", [
    (lambda d, v: cube_prop_line(0, 3, 2, np.array([0.0, 4000011.0]), d, v), IndexError,
     "Bottom layer depth is too small."),
    (lambda d, v: cube_prop_line(5, 3, 1, np.zeros(1), d, v), IndexError, "out of bounds"),
    (lambda d, v: cube_prop_line(0, 4, 1, np.zeros(1), d, v), IndexError, "out of bounds"),
    (lambda d, v: cube_prop_line(0, 3, 3, np.zeros(2), d, v), IndexError, "out of bounds"),
    (lambda d, v: cube_prop_line(0, 3, 1, np.zeros(1), d, v[:-1]), ValueError, "same number"),
    (lambda d, v: cube_prop_line(0, 3, 1, np.zeros(1), d), TypeError,
     r"^cube_prop_line\(\) missing 1 required positional argument: 'prop_arrays'$"),
    (lambda d, v: cube_prop_line(0.5, 3, 1, np.zeros(1), d, v), TypeError, "integer"),
], ids=["below-tail", "inline", "crossline", "samples", "lists", "arguments", "index"])
def test_cube_prop_line_refuses_what_it_cannot_compute(call, error, text):
    d, v = widened((10,), (1,))
    with pytest.raises(error, match=text):
        call(d, v)


# ------------------------------------------------------------------ mask_line

@pytest.mark.parametrize("surface, samples, expected", [
    (20.0, (0, 10, 20, 30), (0, 0, 0, 1)),          # at the surface: 0
    (-20.0, (0, 10, 20, 30), (0, 0, 0, 1)),         # surface depth taken absolute
    (-1.0, (5, 10, 20), (1, 1, 1)),                 # above the cube
    (99.0, (0, 10, 20), (0, 0, 0)),                 # below the cube
    (np.nan, (0, 10, 20), (0, 0, 0)),
    (15.0, (30, 20, 10), (1, 1, 1)),                # upward axis, first sample below
    (35.0, (30, 20, 10), (0, 0, 0)),
    (15.0, (0, -10, -20, -30), (0, 0, 1, 1)),       # cube flipped in depth
    (5.0, (10,), (1,)),                             # one sample
])
def test_mask_line_marks_samples_below_the_surface(info, surface, samples, expected):
    grid = np.full((2, 3), surface)
    out = mask_line(1, 3, len(samples), np.asarray(samples, dtype=float), grid)
    assert out.dtype == np.float64 and out.shape == (3, len(samples))
    for trace in out:
        np.testing.assert_array_equal(trace, expected)
    assert done_lines(info) == ["Done IL = 1"]


# ------------------------------------------------------ jobs in worker processes

def test_the_line_functions_pickle_by_reference_to_their_module():
    for fn in (cube_prop_line, mask_line):
        data = pickle.dumps(fn)
        assert pickle.loads(data) is fn
        assert fn.__name__.encode() in data and len(data) < 100  # a name, not a payload
        assert getattr(bartender, fn.__name__) is fn


@pytest.mark.slow
def test_joblib_runs_the_line_functions_in_worker_processes(info):
    d, v = widened((10, 20, 35), (1, -2, 5), shape=(4, 3))
    samples = np.linspace(0, 50, 11)
    depth = np.full((4, 3), 22.0)
    serial = [cube_prop_line(i, 3, 11, samples, d, v) for i in range(4)]
    serial_mask = [mask_line(i, 3, 11, samples, depth) for i in range(4)]
    info.clear()
    jobs = Parallel(n_jobs=2)(delayed(cube_prop_line)(i, 3, 11, samples, d, v) for i in range(4))
    masks = Parallel(n_jobs=2)(delayed(mask_line)(i, 3, 11, samples, depth) for i in range(4))
    np.testing.assert_array_equal(np.asarray(jobs), np.asarray(serial))
    np.testing.assert_array_equal(np.asarray(masks), np.asarray(serial_mask))
    assert done_lines(info) == []  # their lines were logged by the worker processes


# ---------------------------------------------------------------- the handlers

@pytest.fixture
def scene(survey):
    """A cube 4 x 5 x 9 (depths 0 to 40) and three surfaces whose depths vary
    by node; named out of depth order."""
    i, j = np.indices((4, 5))
    cube = cube_from_vidx(survey)
    deep = make_gsurface(survey, "deep", 30.0 + i, {"amp": 10.0 + j, "vel": 3000.0})
    top = make_gsurface(survey, "top", 8.0 + j, {"amp": 1.0 + i, "vel": 1500.0})
    mid = make_gsurface(survey, "mid", 18.0 + 0.5 * i * j, {"amp": -4.0, "vel": 2000.0 + i})
    tree = make_tree(survey, cube, deep, top, mid)
    return Bartender(tree), tree, cube


def expected_property(tree, names, prop_name, samples):
    surfaces = sorted((tree.object_data[n] for n in names), key=lambda s: abs(s.gridz["array"][0, 0]))
    out = np.zeros((4, 5, len(samples)))
    for i in range(4):
        for j in range(5):
            out[i, j] = walk_reference([abs(s.gridz["array"][i, j]) for s in surfaces],
                                       [s.prop[prop_name]["array2d"][i, j] for s in surfaces], samples)
    return out


SAMPLES = np.linspace(0.0, 40.0, 9)


def test_property_from_surfaces_serially(info, scene):
    bt, tree, cube = scene
    bt.prop_from_gsurf_worker("cube", " deep, top ,mid", "amp", 1)
    array3d = cube.prop["amp"]["array3d"]
    assert array3d.dtype == np.float64
    np.testing.assert_allclose(array3d, expected_property(tree, ["deep", "top", "mid"], "amp", SAMPLES),
                               rtol=0, atol=1e-12)
    assert tree.properties_added == [(cube, "amp")]
    assert tree.main.progress_bar.calls == [("setRange", 0, 4)] + [("setValue", k) for k in (1, 2, 3, 4)]
    messages = [r.getMessage() for r in info.records]
    assert messages[:5] == ["Number of ILs = 4", "Number of threads to run = 1", "Working on property: amp",
                            "Input gsurf names: deep, top, mid", "Sorted gsurf names: top, mid, deep"]
    assert done_lines(info) == ["Done IL = {}".format(i) for i in range(4)]


@pytest.mark.slow
def test_property_in_parallel_batches_matches_the_serial_one_in_float32(info, scene):
    bt, tree, cube = scene
    bt.prop_from_gsurf_worker("cube", "deep,top,mid", "amp", 1)
    serial = cube.prop["amp"]["array3d"]
    tree.main.progress_bar.calls.clear()
    bt.prop_from_gsurf_worker("cube", "deep,top,mid", "vel", 3)
    bt.prop_from_gsurf_worker("cube", "deep,top,mid", "amp", 3)
    parallel = cube.prop["amp"]["array3d"]
    assert parallel.dtype == np.float32
    np.testing.assert_allclose(parallel, serial, rtol=1e-6)
    np.testing.assert_allclose(cube.prop["vel"]["array3d"],
                               expected_property(tree, ["deep", "top", "mid"], "vel", SAMPLES), rtol=1e-6)
    # NIL 4 in batches of 3: the remainder last
    assert tree.main.progress_bar.calls == [("setRange", 0, 4), ("setValue", 3), ("setValue", 4)] * 2


def test_several_properties_each_from_the_surfaces_alone(info, scene):
    bt, tree, cube = scene
    bt.prop_from_gsurf_worker("cube", "deep,top,mid", "amp, vel", 1)
    assert [p for _, p in tree.properties_added] == ["amp", "vel"]
    sorted_lines = [r.getMessage() for r in info.records if r.getMessage().startswith("Sorted")]
    assert sorted_lines == ["Sorted gsurf names: top, mid, deep"] * 2  # gathered afresh per property
    np.testing.assert_allclose(cube.prop["vel"]["array3d"],
                               expected_property(tree, ["deep", "top", "mid"], "vel", SAMPLES), atol=1e-9)


def test_surfaces_of_equal_first_depth_keep_their_named_order(info, survey):
    cube = cube_from_vidx(survey)
    a = make_gsurface(survey, "a", 20.0, {"amp": 1.0})
    b = make_gsurface(survey, "b", 20.0, {"amp": 5.0})
    bt = Bartender(make_tree(survey, cube, a, b))
    bt.prop_from_gsurf_worker("cube", "b,a", "amp", 1)
    assert "Sorted gsurf names: b, a" in info.text
    # above 20 the first named (b), below it the last (a)
    np.testing.assert_array_equal(cube.prop["amp"]["array3d"][0, 0], [5, 5, 5, 5, 5, 1, 1, 1, 1])


def test_surface_depths_of_either_sign_give_the_same_property(scene):
    bt, tree, cube = scene
    bt.prop_from_gsurf_worker("cube", "deep,top,mid", "amp", 1)
    before = cube.prop["amp"]["array3d"].copy()
    for name in ("deep", "top", "mid"):
        tree.object_data[name].flip_gridz()
    bt.prop_from_gsurf_worker("cube", "deep,top,mid", "amp", 1)
    np.testing.assert_array_equal(cube.prop["amp"]["array3d"], before)


@pytest.mark.parametrize("nthread", [0, -2, 2.0, 1.5, float("nan")])
def test_invalid_thread_counts_add_nothing(info, scene, nthread):
    bt, tree, cube = scene
    for call in (lambda: bt.prop_from_gsurf_worker("cube", "top,mid", "amp", nthread),
                 lambda: bt.mask_by_gsurf_worker("cube", "top", "below", nthread)):
        with pytest.raises(ValueError, match="^Invalid number of threads.$"):
            call()
    assert set(cube.prop) == {"vel"} and tree.properties_added == []
    assert tree.main.progress_bar.calls == []
    assert "Number of threads to run = {}".format(nthread) in info.text
    assert "Sorted gsurf names: top, mid" in info.text


@pytest.mark.parametrize("count, error, text", [
    (2.5, TypeError, "XL_AMNT of the volume index must be a whole number of samples, not 2.5"),
    (-1, ValueError, "XL_AMNT of the volume index is not a sample count: -1"),
])
def test_the_cubes_counts_are_read_by_the_cubes_own_rule(scene, count, error, text):
    bt, tree, cube = scene
    cube.dict_vidx["XL_AMNT"] = count
    for call in (cube.get_traces_ln, lambda: bt.prop_from_gsurf_worker("cube", "top,mid", "amp", 1),
                 lambda: bt.mask_by_gsurf_worker("cube", "top", "below", 1)):
        with pytest.raises(error, match="^{}$".format(re.escape(text))):
            call()
    assert set(cube.prop) == {"vel"} and tree.properties_added == []


@pytest.mark.parametrize("gsurfs, props, error", [
    ("top,nowhere", "amp", KeyError),
    ("top,mid,", "amp", KeyError),        # trailing comma: an empty name
    ("top,mid", "amp,nothing", KeyError),  # the first property stays
])
def test_missing_names_fail_at_their_lookup(scene, gsurfs, props, error):
    bt, tree, cube = scene
    with pytest.raises(error):
        bt.prop_from_gsurf_worker("cube", gsurfs, props, 1)
    assert [p for _, p in tree.properties_added] == (["amp"] if props == "amp,nothing" else [])


@pytest.mark.slow
def test_mask_serial_and_parallel_agree(info, scene):
    bt, tree, cube = scene
    bt.mask_by_gsurf_worker("cube", "mid", "below", 1)
    serial = cube.prop["below"]["array3d"]
    assert serial.dtype == np.float64 and tree.properties_added == [(cube, "below")]
    assert done_lines(info) == ["Done IL = {}".format(i) for i in range(4)]
    assert tree.main.progress_bar.calls == []
    depth = np.abs(tree.object_data["mid"].gridz["array"])
    np.testing.assert_array_equal(serial, (SAMPLES[None, None, :] > depth[:, :, None]).astype(float))
    bt.mask_by_gsurf_worker("cube", "mid", "below4", 4)
    assert cube.prop["below4"]["array3d"].dtype == np.float32
    np.testing.assert_array_equal(cube.prop["below4"]["array3d"], serial)



class JobRecorder:
    """Stands in for joblib: `delayed` counts the jobs made, `Parallel`
    notes how many were made before it began to take its batch."""

    def __init__(self):
        self.made, self.calls = [], []

    def delayed(self, fn):
        def job(*args):
            self.made.append(args[0])
            return fn, args
        return job

    def Parallel(self, n_jobs):
        def run(jobs):
            self.calls.append((n_jobs, len(self.made), iter(jobs) is jobs))
            return [fn(*args) for fn, args in jobs]
        return run


@pytest.mark.parametrize("run, calls", [
    # NIL 4 in batches of 3: each batch's jobs made as Parallel takes them
    (lambda bt: bt.prop_from_gsurf_worker("cube", "deep,top,mid", "amp", 3), [(3, 0, True), (3, 3, True)]),
    # the mask: one call over every inline
    (lambda bt: bt.mask_by_gsurf_worker("cube", "mid", "below", 4), [(4, 0, True)]),
], ids=["property", "mask"])
def test_parallel_jobs_are_made_lazily_in_inline_order(scene, monkeypatch, run, calls):
    bt, tree, cube = scene
    joblib = JobRecorder()
    monkeypatch.setattr(bartender, "delayed", joblib.delayed)
    monkeypatch.setattr(bartender, "Parallel", joblib.Parallel)
    run(bt)
    assert joblib.calls == calls and joblib.made == [0, 1, 2, 3]
    assert tree.properties_added[-1][0] is cube

def test_mask_of_a_cube_flipped_in_depth_is_the_mask_of_the_cube(scene):
    bt, tree, cube = scene
    bt.mask_by_gsurf_worker("cube", "mid", "below", 1)
    before = cube.prop["below"]["array3d"].copy()
    assert 0 < before.sum() < before.size
    cube.flip_depth()
    bt.mask_by_gsurf_worker("cube", "mid", "flipped", 1)
    np.testing.assert_array_equal(cube.prop["flipped"]["array3d"], before)
