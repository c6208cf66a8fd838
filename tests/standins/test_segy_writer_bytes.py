"""The SEG-Y writer writes its traces in blocks; its files are byte for byte
those of one block, on cubes of either line direction, several precisions
and block counts. Where segyio is installed, the files of one block are
those of a writer that hands segyio one trace header and one trace at a
time (kept here as the reference). segyio 1.8 writes files of integer
samples two bytes short: those of the writer are read back with segyio
instead."""
import numpy as np
import pytest

from segy_fixture_cubes import SegyCube
from segy_reader import needs_segyio, segyio
from korvo_plugins.vevoza.extfmt import segy, segy_text
from korvo_plugins.vevoza.extfmt.cube_version import cube_version


def reference_write_segy(cube, file_name, prop_name=None, stfhfn=None):
    """The writer as segyio's own trace calls make the file."""
    prop_name = prop_name or cube.current_property
    version = cube_version(cube, [prop_name], records=("dict_vidx",), traces=True)
    array3d, shape, vidx = version.array(prop_name), version.shape, version.records["dict_vidx"]
    traces_ln = np.asarray(version.traces_ln)
    scalar, xy = segy._coordinate_scalar(np.asarray(version.traces_xy, dtype=np.float64))
    interval, delay = segy._depth_fields(vidx, shape[2])
    sample_format = segy._sample_format(prop_name, array3d)
    with segyio.create(file_name, reference_spec(traces_ln, shape, interval, delay, sample_format)) as out:
        out.text[0] = segy_text.text_file_header(stfhfn) if stfhfn is not None else segy_text.text_header(
            version.name, prop_name, vidx, traces_ln, shape, (sample_format.code, sample_format.words))
        out.bin.update(reference_binary_header(interval, shape[2], sample_format))
        k = 0
        for i in range(shape[0]):
            inline = np.array(array3d[i], dtype=out.dtype, order="C")
            for j in range(shape[1]):
                out.header[k] = {
                    segyio.TraceField.INLINE_3D: int(traces_ln[k, 0]),
                    segyio.TraceField.CROSSLINE_3D: int(traces_ln[k, 1]),
                    segyio.TraceField.CDP_X: int(xy[k, 0]),
                    segyio.TraceField.CDP_Y: int(xy[k, 1]),
                    segyio.TraceField.SourceGroupScalar: scalar,
                    segyio.TraceField.TRACE_SAMPLE_COUNT: shape[2],
                    segyio.TraceField.TRACE_SAMPLE_INTERVAL: interval,
                    segyio.TraceField.DelayRecordingTime: delay}
                out.trace[k] = inline[j]
                k += 1


def reference_spec(traces_ln, shape, interval, delay, sample_format):
    """segyio's layout of the file: samples of ``sample_format``, inline
    sorted, the cube's lines and depths."""
    spec = segyio.spec()
    spec.format = sample_format.code
    spec.sorting = segyio.TraceSortingFormat.INLINE_SORTING
    spec.samples = delay + interval / 1000.0 * np.arange(shape[2])
    spec.ilines = traces_ln[::shape[1], 0]
    spec.xlines = traces_ln[:shape[1], 1]
    return spec


def reference_binary_header(interval, nsample, sample_format):
    """The binary header's fields the writer sets, for segyio."""
    return {segyio.BinField.Interval: interval,
            segyio.BinField.IntervalOriginal: interval,
            segyio.BinField.Samples: nsample,
            segyio.BinField.SamplesOriginal: nsample,
            segyio.BinField.Format: sample_format.code,
            segyio.BinField.SEGYRevision: 0x0100,
            segyio.BinField.TraceFlag: 1,
            segyio.BinField.ExtendedHeaders: 0}


class Cube(SegyCube):
    """Random samples of a dtype on lines (first, step, count) per axis."""

    def __init__(self, il, xl, dp, dtype="float32", xy=(1000.25, 10.5), lines_dtype=np.int64, seed=0):
        values = np.random.default_rng(seed).normal(0, 1e3, (il[2], xl[2], dp[2]))
        if np.dtype(dtype).kind == "f":
            values.flat[:3] = np.nan, -0.0, 3.4e38
        super().__init__("bytes", il, xl, dp, values.astype(dtype), xy, lines_dtype)


CUBES = {
    "ascending": lambda: Cube((10, 2, 7), (100, 1, 5), (500, 4, 9)),
    "descending lines": lambda: Cube((900, -3, 7), (60, -1, 6), (0, 0.5, 11)),
    "float64 samples": lambda: Cube((1, 1, 5), (1, 1, 4), (-20, 25, 6), dtype="float64"),
    "int16 samples": lambda: Cube((1, 1, 3), (1, 1, 4), (0, 1, 5), dtype="int16"),
    "big-endian samples": lambda: Cube((1, 1, 3), (1, 1, 4), (0, 1, 5), dtype=">f4"),
    "one trace, one sample": lambda: Cube((5, 1, 1), (7, 1, 1), (32767, 1, 1)),
    "large coordinates": lambda: Cube((1, 1, 3), (1, 1, 3), (0, 1, 2), xy=(4.5e9, 1e7)),
    "lines as floats": lambda: Cube((10, 2, 3), (100, 1, 4), (0, 1, 3), lines_dtype=np.float64),
}


@pytest.mark.parametrize("block_bytes", [1, 3 * 4 * 400])
@pytest.mark.parametrize("name", CUBES)
def test_files_are_those_of_one_block(tmp_path, monkeypatch, name, block_bytes):
    # blocks of one inline, and of a few with a shorter last one
    cube = CUBES[name]()
    segy.write_segy(cube, str(tmp_path / "one_block.sgy"))
    monkeypatch.setattr(segy, "_BLOCK_BYTES", block_bytes)
    segy.write_segy(cube, str(tmp_path / "bulk.sgy"))
    assert (tmp_path / "bulk.sgy").read_bytes() == (tmp_path / "one_block.sgy").read_bytes()


@needs_segyio
@pytest.mark.parametrize("name", CUBES)
def test_files_are_the_reference_writers_bytes(tmp_path, name):
    cube = CUBES[name]()
    values = cube.prop["v"]["array3d"]
    segy.write_segy(cube, str(tmp_path / "bulk.sgy"))
    if values.dtype.kind == "f":
        reference_write_segy(cube, str(tmp_path / "reference.sgy"))
        assert (tmp_path / "bulk.sgy").read_bytes() == (tmp_path / "reference.sgy").read_bytes()
    else:
        with segyio.open(str(tmp_path / "bulk.sgy"), ignore_geometry=True) as f:
            assert f.dtype == values.dtype and np.array_equal(f.trace.raw[:], values.reshape(-1, values.shape[2]))


@needs_segyio
def test_text_header_file_and_property_name(tmp_path):
    cube = CUBES["descending lines"]()
    cube.prop["w"] = {"array3d": cube.prop["v"]["array3d"] + 1}
    text = tmp_path / "header.txt"
    text.write_text("C 1 A HEADER OF OUR OWN\nC 2 \u00e9 NOT ASCII\n")
    segy.write_segy(cube, str(tmp_path / "bulk.sgy"), prop_name="w", stfhfn=str(text))
    reference_write_segy(cube, str(tmp_path / "reference.sgy"), prop_name="w", stfhfn=str(text))
    assert (tmp_path / "bulk.sgy").read_bytes() == (tmp_path / "reference.sgy").read_bytes()
