"""Project store arrays: every dtype and memory layout bit-exact, chunk
boundaries, replacement and removal without stale chunks, text labels, and
one round trip of an array over 1 GB within a bounded peak memory."""
import json
import os
import subprocess
import textwrap
import threading

import numpy as np
import pytest

from korvo_plugins.projectstore import ProjectStore, chunk_reader, chunk_writer, native
from store_support import as_earlier_build, assert_identical, count_rows, new_store

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHUNK = 64


class SmallChunks(ProjectStore):
    chunk_size = CHUNK


@pytest.fixture
def store(tmp_path):
    yield from new_store(tmp_path, SmallChunks)


def round_trip(store, array, key="array3d"):
    store.save_props("cube", {"p": {key: array}}, key)
    store.connect.commit()
    again = SmallChunks(file=store.file)
    ((_, got, _, _),) = again.load_props("cube")
    again.connect.close()
    return got


def sample(dtype, n=37):
    """n values of dtype, with NaN, -0.0 and infinities where they exist."""
    dtype = np.dtype(dtype)
    if dtype.kind in "fc":
        a = np.linspace(-3, 3, n).astype(dtype)
        a[:4] = [np.nan, -0.0, np.inf, -np.inf]
        return a
    if dtype.kind == "b":
        return np.arange(n) % 3 == 0
    if dtype.kind in "iu":
        info = np.iinfo(dtype)
        a = np.arange(n).astype(dtype)
        a[:2] = [info.min, info.max]
        return a
    if dtype.kind == "U":
        return np.array(["ü€{}".format(i) for i in range(n)], dtype)
    if dtype.kind == "S":
        return np.array([b"s\x00%d" % i for i in range(n)], dtype)
    return (np.arange(n) * 7919).astype(dtype)   # datetime64, timedelta64


DTYPES = ["?", "i1", "i2", "i4", "i8", "u1", "u2", "u4", "u8", "f2", "f4",
          "f8", "c8", "c16", ">i2", ">u4", ">i8", ">f4", ">f8", ">c16",
          "<U9", ">U9", "S5", "M8[ns]", "m8[s]"]


@pytest.mark.parametrize("dtype", DTYPES)
def test_every_dtype_round_trips_bit_exactly(store, dtype):
    a = sample(dtype).reshape(37, 1)
    got = round_trip(store, a)
    assert_identical(got, a)
    assert got.flags.writeable


def test_nan_payloads_and_negative_zero_are_kept(store):
    bits = np.array([0x7FC00001, 0xFFC00000, 0x7F800001, 0x80000000],
                    dtype=np.uint32)
    got = round_trip(store, bits.view(np.float32))
    assert_identical(got.view(np.uint32), bits)


BASE = np.arange(4 * 6 * 5, dtype=np.float64).reshape(4, 6, 5)
LAYOUTS = {
    "C": BASE,
    "F": np.asfortranarray(BASE),
    "strided": BASE[::2, 1::2, ::-1],
    "transposed_3d": BASE.transpose(1, 0, 2),      # neither C nor F
    "row_over_chunk": np.arange(3 * 40, dtype="f8").reshape(3, 40)[:, ::2],
    "column": BASE[:, 2, 3],
    "broadcast": np.broadcast_to(np.arange(5.0), (7, 5)),
    "scalar": np.array(2.5),
    "empty": np.zeros((3, 0, 2), np.int32),
    "empty_1d": np.zeros(0, np.uint8),
}


@pytest.mark.parametrize("layout", list(LAYOUTS))
def test_memory_layouts_round_trip_with_their_order(store, layout):
    a = LAYOUTS[layout]
    got = round_trip(store, a)
    assert_identical(got, np.array(a, order="K"))
    if a.flags.f_contiguous and not a.flags.c_contiguous:
        assert got.flags.f_contiguous
    else:
        assert got.flags.c_contiguous


@pytest.mark.parametrize("nbytes", [0, 1, CHUNK - 1, CHUNK, CHUNK + 1,
                                    5 * CHUNK, 5 * CHUNK + 3])
@pytest.mark.parametrize("contiguous", [True, False])
def test_chunk_boundaries(store, nbytes, contiguous):
    a = (np.arange(2 * nbytes) % 251).astype(np.uint8)
    a = a[::2] if not contiguous else a[:nbytes]
    got = round_trip(store, a)
    assert_identical(got, np.ascontiguousarray(a))
    again = SmallChunks(file=store.file)
    sizes = [r[0] for r in again.connect.execute(
        "SELECT length(data) FROM chunks ORDER BY idx")]
    again.connect.close()
    assert sizes == [CHUNK] * (nbytes // CHUNK) + (
        [nbytes % CHUNK] if nbytes % CHUNK else [])


def through_connection(monkeypatch):
    """Loads read through the store's connection (as inside a transaction
    of the caller's), copying on helper threads."""
    monkeypatch.setattr(native, "storeio", None)
    monkeypatch.setattr(chunk_reader._Placer, "threaded_from", 0)


def own_reader(monkeypatch):
    """Loads read with the store's own reader, four threads, small pieces."""
    assert native.storeio is not None
    monkeypatch.setattr(SmallChunks, "direct_from", 0)
    monkeypatch.setattr(SmallChunks, "read_piece", 24)


LOADS = {"through the connection": through_connection, "own reader": own_reader}


@pytest.mark.parametrize("load", LOADS)
@pytest.mark.parametrize("layout", ["C", "F"])
def test_loads_on_helper_threads_are_exact(store, monkeypatch, layout, load):
    LOADS[load](monkeypatch)
    a = np.asarray(sample("<f8", 3 * 41).reshape(3, 41), order=layout)
    assert_identical(round_trip(store, a), a)      # 31 chunk reads


def test_a_load_copies_on_the_calling_thread_when_no_thread_can_start(store, monkeypatch):
    through_connection(monkeypatch)

    def refuse(self):
        raise RuntimeError("can't create new thread at interpreter shutdown")
    monkeypatch.setattr(threading.Thread, "start", refuse)
    a = sample("<f8", 3 * 41)
    assert_identical(round_trip(store, a), a)


def test_a_failed_copy_on_a_helper_thread_fails_the_load(store, monkeypatch):
    through_connection(monkeypatch)
    store.save_props("cube", {"p": {"array3d": np.ones(1000)}}, "array3d")
    store.connect.commit()

    def copy(self, pos, piece):
        if pos == 5 * CHUNK:
            raise MemoryError("no room")
        self.dst[pos:pos + len(piece)] = np.frombuffer(piece, np.uint8)
    monkeypatch.setattr(chunk_reader._Placer, "_copy", copy)
    with pytest.raises(MemoryError, match="no room"):
        store.load_props("cube")
    assert not store.connect.in_transaction


@pytest.mark.parametrize("load", ["inline"] + list(LOADS))
def test_a_chunk_changed_after_it_was_written_fails_the_load(
        store, monkeypatch, load):
    if load == "inline":
        monkeypatch.setattr(native, "storeio", None)
    else:
        LOADS[load](monkeypatch)
    store.save_props("cube", {"p": {"array3d": np.arange(100.0)}}, "array3d")
    store.connect.execute("UPDATE chunks SET data = zeroblob(64) "
                          "WHERE idx = 5")
    store.connect.commit()
    with pytest.raises(ValueError, match=r"corrupt array 'p' of 'cube' "
                       r"\(component 'props'.*\): chunk 5 does not match"):
        store.load_props("cube")
    assert not store.connect.in_transaction


class Interleaving:
    """Another thread's edits of a saved array at moments of the save of its
    first chunk: as SQLite's copy of the chunk begins ("copy") and once it
    is done ("copied"); with `late_hash`, a hash computed on another thread
    than the saver's waits for the copy to be done. (No lock is taken: the
    store must write a file that loads whatever the order.)"""

    def __init__(self, array, moves, late_hash=False):
        self.array, self.moves, self.late_hash = array, moves, late_hash
        self.saver = threading.get_ident()
        self.hashed, self.copied = threading.Event(), threading.Event()
        self.first_write = True

    def edit(self, moment):
        for delta in self.moves.get(moment, ()):
            # by another thread, in place, as the host's workers do
            editor = threading.Thread(target=np.add, args=(self.array[:8], delta),
                                      kwargs={"out": self.array[:8]})
            editor.start()
            editor.join()

    def hash_hook(self, real):
        outer = self

        class Digest:
            def __getattr__(self, name):
                return getattr(real, name)

            def update(self, data):
                if outer.late_hash and threading.get_ident() != outer.saver:
                    assert outer.copied.wait(10)
                real.update(data)
                outer.hashed.set()
        return Digest()

    def blob_hook(self, blob):
        outer = self

        class Blob:
            def __enter__(self):
                blob.__enter__()
                return self

            def __exit__(self, *exc_info):
                return blob.__exit__(*exc_info)

            def write(self, data):
                first, outer.first_write = outer.first_write, False
                if first:
                    if not outer.late_hash:
                        assert outer.hashed.wait(10)
                    outer.edit("copy")
                blob.write(data)
                if first:
                    outer.edit("copied")
                    outer.copied.set()
        return Blob()


class HookedConnection:
    """The store's connection, its blobs opened for writing through `hook`."""

    def __init__(self, con, hook):
        self._con, self._hook = con, hook

    def __getattr__(self, name):
        return getattr(self._con, name)

    def blobopen(self, *args, **kwargs):
        blob = self._con.blobopen(*args, **kwargs)
        return blob if kwargs.get("readonly") else self._hook(blob)


INTERLEAVINGS = {
    "edit before the copy": ({"copy": [1000.0]}, False),
    "edit after the copy": ({"copied": [1000.0]}, False),
    "edit and undo around the copy": ({"copy": [1000.0], "copied": [-1000.0]}, False),
    "late hash, edit after the copy": ({"copied": [1000.0]}, True),
}


@pytest.mark.parametrize("case", INTERLEAVINGS)
def test_a_file_saved_while_another_thread_edits_the_array_loads(store, monkeypatch, case):
    moves, late_hash = INTERLEAVINGS[case]
    array = np.arange(100.0)
    states = (np.arange(8.0), np.arange(8.0) + 1000.0)      # of the first chunk
    plan = Interleaving(array, moves, late_hash)
    real_xxh3 = chunk_writer.xxhash.xxh3_64
    monkeypatch.setattr(chunk_writer, "xxhash", type("Hashes", (), {
        "xxh3_64": staticmethod(lambda: plan.hash_hook(real_xxh3())),
        "xxh3_64_intdigest": staticmethod(chunk_writer.xxhash.xxh3_64_intdigest)}))
    con = store.connect
    store.connect = HookedConnection(con, plan.blob_hook)
    try:
        store.save_props("cube", {"p": {"array3d": array}}, "array3d")
    finally:
        store.connect = con
    store.connect.commit()
    assert plan.copied.is_set()
    got = SmallChunks(file=store.file).load_props("cube")[0][1]
    assert any(np.array_equal(got[:8], s) for s in states)     # a state it held
    assert_identical(got[8:], np.arange(8.0, 100.0))


def test_a_file_saved_while_another_thread_adds_to_the_array_loads(store):
    # the natural case: in-place additions racing a save of many chunks
    array = np.zeros(1 << 15)
    stop = threading.Event()

    def add():
        while not stop.is_set():
            np.add(array, 1.0, out=array)
    editor = threading.Thread(target=add)
    editor.start()
    try:
        for _ in range(10):
            store.save_props("cube", {"p": {"array3d": array}}, "array3d")
            store.connect.commit()
            got = SmallChunks(file=store.file).load_props("cube")[0][1]
            assert got.shape == array.shape
    finally:
        stop.set()
        editor.join()


def test_chunks_written_before_checksums_load_beside_checked_ones(store):
    store.save_props("old", {"p": {"array3d": np.arange(300.0)}}, "array3d")
    store.connect.commit()
    as_earlier_build(store.file)
    again = SmallChunks(file=store.file)
    again.save_props("new", {"p": {"array3d": np.arange(200.0)}}, "array3d")
    again.connect.commit()
    assert dict(again.connect.execute(
        "SELECT name, checksums IS NOT NULL FROM arrays")) == {"old": 0,
                                                              "new": 1}
    for name, n in (("old", 300), ("new", 200)):
        assert_identical(again.load_props(name)[0][1], np.arange(float(n)))
    again.connect.close()


def test_replacing_with_a_smaller_array_leaves_no_stale_chunk(store):
    store.save_vtx("pts", {"xyz": np.ones((100, 3))})
    store.save_props("pts", {"a": {"array1d": np.ones(100)},
                             "b": {"array1d": np.ones(100)}}, "array1d")
    store.connect.commit()
    store.save_vtx("pts", {"xyz": np.zeros((2, 3))})
    store.save_props("pts", {"b": {"array1d": np.zeros(3)}}, "array1d")
    store.connect.commit()
    assert count_rows(store, "arrays") == 2
    assert count_rows(store, "chunks") == 1 + 1      # 48 and 24 bytes
    assert_identical(store.load_vtx("pts"), np.zeros((2, 3)))
    assert [r[0] for r in store.load_props("pts")] == ["b"]


def test_replacing_an_array_by_a_list_drops_its_chunks(store):
    store.save_lbl("lab", {"label": np.array(["x"] * 50, dtype=object)})
    store.save_lbl("lab", {"label": ["only", "a", "list"]})
    assert count_rows(store, "chunks") == 0
    assert_identical(store.load_lbl("lab"), ["only", "a", "list"])


def test_properties_come_back_in_saved_order(store):
    names = ["zeta", "alpha", "mid", "Ä"]
    prop = {n: {"array2d": np.full((2, 2), i), "colorClip": [i, i + 1],
                "colorGradient": {"ticks": [(0.0, (0, 0, 0, 255))]}}
            for i, n in enumerate(names)}
    store.save_props("surf", prop, "array2d")
    rows = store.load_props("surf")
    assert [r[0] for r in rows] == names
    for name, array, clip, gradient in rows:
        assert_identical(array, prop[name]["array2d"])
        assert_identical(clip, prop[name]["colorClip"])
        assert_identical(gradient, prop[name]["colorGradient"])


def test_removing_a_property_and_an_object_removes_their_chunks(store):
    big = np.arange(100.0)
    for who in ("cube", "keep"):
        store.save_props(who, {"a": {"array3d": big}, "b": {"array3d": big}},
                         "array3d")
    store.connect.commit()
    per_array = count_rows(store, "chunks") // 4
    store.remove_props("cube", prop_name="a")
    assert count_rows(store, "chunks") == 3 * per_array
    store.remove_tables("cube")
    store.connect.commit()
    assert count_rows(store, "chunks") == 2 * per_array
    assert count_rows(store, "arrays") == 2
    assert [r[0] for r in store.load_props("keep")] == ["a", "b"]


LABELS = ["ä", "€uro", "名前", "😀 emoji", "", "quote ' \" ;", "nul\x00", None]


@pytest.mark.parametrize("labels", [
    np.array(LABELS, dtype=object),
    np.array(LABELS[:-1]),                 # fixed-width unicode
    LABELS,
    np.array([["a", 1], [2.5, ("t",)]], dtype=object),
], ids=["object", "unicode", "list", "object_2d"])
def test_text_labels_round_trip_across_chunks(store, labels):
    store.save_lbl("lab", {"label": labels, "labelLMT": 1, "labelLST": 2})
    store.connect.commit()
    again = SmallChunks(file=store.file)
    assert_identical(again.load_lbl("lab"), labels)
    again.connect.close()


def test_object_array_with_an_unstorable_element_is_refused(store):
    labels = np.array(["fine", object()], dtype=object)
    with pytest.raises(TypeError, match=r"lbl of 'lab'.*\[1\]"):
        store.save_lbl("lab", {"label": labels})
    assert count_rows(store, "records") == 0


def test_memmap_is_stored_like_an_array(store, tmp_path):
    m = np.memmap(str(tmp_path / "m.dat"), dtype="<f4", mode="w+",
                  shape=(10, 7))
    m[:] = np.arange(70).reshape(10, 7)
    got = round_trip(store, m[:, ::3])
    assert_identical(got, np.ascontiguousarray(np.asarray(m)[:, ::3]))


LARGE_CHILD = textwrap.dedent("""
    import json, resource, sys
    sys.path.insert(0, {root!r})
    import numpy as np
    from korvo_plugins.projectstore import ProjectStore

    shape = (1100, 1000, 250)           # 1.1e9 bytes of float32
    block = 20

    def expected(i):
        first = i * shape[1] * shape[2]
        v = np.arange(first, first + block * shape[1] * shape[2],
                      dtype=np.float64)
        return (v % 1000003).astype(np.float32).reshape(block, *shape[1:])

    def peak():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

    def status(field):
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) << 10 for l in f if l.startswith(field + ":"))

    def measured(fn):   # fn() and the most memory held above the memory before
        base = status("VmRSS")
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")                # the high-water mark from here on
        result = fn()
        return result, status("VmHWM") - base

    a = np.empty(shape, np.float32)
    for i in range(0, shape[0], block):
        a[i:i + block] = expected(i)
    a[0, 0, :4] = [np.nan, -0.0, np.inf, -np.inf]
    head = a[0, 0, :8].copy()
    s = ProjectStore(file={path!r})
    s.create_tables()
    _, save_extra = measured(lambda: s.save_props(
        "cube", {{"amp": {{"array3d": a, "colorClip": [0, 1]}}}}, "array3d"))
    s.connect.commit()
    s.connect.close()
    save_peak, nbytes = peak(), a.nbytes
    del a

    s = ProjectStore(file={path!r})
    ((name, b, clip, _),), load_extra = measured(lambda: s.load_props("cube"))
    load_peak = peak()
    ok = (b.shape == shape and b.dtype == np.float32 and clip == [0, 1]
          and b[0, 0, :8].tobytes() == head.tobytes())
    b[0, 0, :4] = expected(0)[0, 0, :4]
    for i in range(0, shape[0], block):
        ok = ok and np.array_equal(b[i:i + block], expected(i))
    print(json.dumps({{"ok": bool(ok), "nbytes": nbytes,
                       "save_peak": save_peak, "load_peak": load_peak,
                       "save_extra": save_extra, "load_extra": load_extra}}))
""")


@pytest.mark.large
def test_array_over_one_gigabyte_round_trips_in_bounded_memory(tmp_path):
    path = str(tmp_path / "large.db")
    out = subprocess.run(
        ["/usr/bin/python3", "-c", LARGE_CHILD.format(root=ROOT, path=path)],
        capture_output=True, text=True, check=True)
    result = json.loads(out.stdout)
    assert result["ok"]
    assert result["nbytes"] > 10 ** 9
    # one array plus a few chunks, never a second whole copy
    assert result["save_peak"] < 1.5 * result["nbytes"]
    assert result["load_peak"] < 1.5 * result["nbytes"]
    # the new array and at most 64 MiB beside it (a save: only the latter)
    assert result["load_extra"] <= result["nbytes"] + (64 << 20), result
    assert result["save_extra"] <= 64 << 20, result
