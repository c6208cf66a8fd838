"""Project store against a plain .npy file: save+commit and load of one
large float32 array (default 1 GiB), in the same directory. The store saves
it as a data object does: its store calls as one unit (`begin_save`).

    /usr/bin/python3 bench/bench_store.py [--mib 1024] [--dir DIR] [--repeat 3]
                                          [--no-hint]

Prints the best and the median times of the rounds, the ratios to
numpy.save / numpy.load, and the peak memory of each phase above what the
process held before it; then the targets, best of the rounds (the loads
take turns at going first): save+commit at most 1.5x numpy.save + fsync,
load (which verifies every chunk's checksum) at most 1.0x numpy.load.
The store's saves and numpy's take turns at going first as well.
"""
import argparse
import os
import statistics
import tempfile
import time

import numpy as np

from bench_support import fsync, use_repository

use_repository()
from korvo_plugins.projectstore import ProjectStore  # noqa: E402


def _status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) << 10
    return 0


def _reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")        # resets VmHWM to the current RSS
        return True
    except OSError:
        return False


def measure(fn):
    """(seconds, peak bytes above the RSS before) of one call."""
    base = _status("VmRSS")
    exact = _reset_peak()
    t = time.perf_counter()
    result = fn()
    dt = time.perf_counter() - t
    extra = _status("VmHWM") - base if exact else float("nan")
    return dt, extra, result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mib", type=int, default=1024)
    ap.add_argument("--dir", default=tempfile.gettempdir())
    ap.add_argument("--repeat", type=int, default=4,
                    help="rounds; loads take turns at going first")
    ap.add_argument("--warmup", type=int, default=1,
                    help="untimed rounds first: a VM's first touch of fresh "
                         "memory can cost more than the I/O measured")
    ap.add_argument("--no-hint", action="store_true",
                    help="saves give the disk no write-back hint, to see "
                         "what the hint is worth")
    args = ap.parse_args()
    if args.repeat < 1:
        ap.error("--repeat must be at least 1")
    if args.no_hint:
        from korvo_plugins import _storeio
        _storeio.start_writeback = lambda file: False

    n = (args.mib << 20) // 4
    a = np.empty(n, np.float32)
    block = 1 << 22
    for i in range(0, n, block):
        a[i:i + block] = np.arange(i, min(i + block, n), dtype=np.float32)
    nbytes = a.nbytes
    work = tempfile.mkdtemp(prefix="bench_store_", dir=args.dir)
    db = os.path.join(work, "project.db")
    npy = os.path.join(work, "array.npy")
    prop = {"amp": {"array3d": a, "colorClip": [0.0, 1.0],
                    "colorGradient": None}}
    times = {k: [] for k in ("fresh", "replace", "npsave", "npsave+fsync",
                             "load first", "npload first", "load second",
                             "npload second")}
    extra = dict.fromkeys(times, 0)

    def note(key, dt, mem):
        if counting:
            times[key].append(dt)
        extra[key] = max(extra[key], mem)

    def store_load(turn):
        store = ProjectStore(file=db)
        dt, mem, rows = measure(lambda: store.load_props("cube"))
        note("load " + turn, dt, mem)
        if not np.array_equal(rows[0][1], a):
            raise SystemExit("load gave other values than were saved")
        store.connect.close()

    def numpy_load(turn):
        note("npload " + turn, *measure(lambda: np.load(npy))[:2])

    def store_saves():
        store = ProjectStore(file=db)
        store.create_tables()
        store.connect.commit()

        def save():     # as an object saves: its calls as one unit
            token = store.begin_save("cube")
            store.save_geom("cube", "Cube")
            store.save_props("cube", prop, "array3d")
            store.end_save(token)
            store.connect.commit()
        note("fresh", *measure(save)[:2])
        note("replace", *measure(save)[:2])
        store.connect.close()

    def numpy_saves():
        note("npsave", *measure(lambda: np.save(npy, a))[:2])

        def npsave_sync():
            np.save(npy, a)
            fsync(npy)
        note("npsave+fsync", *measure(npsave_sync)[:2])

    try:
        for run in range(args.warmup + args.repeat):
            counting = run >= args.warmup
            for path in (db, db + "-journal"):
                if os.path.exists(path):
                    os.remove(path)

            # the saves take turns at going first too
            pair = (store_saves, numpy_saves)
            for saves in pair[::1 if run % 2 else -1]:
                saves()

            # both loads after all writes, in turns: the page cache the
            # writes filled makes whichever allocates first pay more
            pair = (store_load, numpy_load)
            for load, turn in zip(pair[::1 if run % 2 else -1],
                                  ("first", "second")):
                load(turn)
    finally:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)

    # one round measures the loads in one order only (they take turns)
    med = {k: statistics.median(v) for k, v in times.items() if v}
    best = {k: min(v) for k, v in times.items() if v}
    times["load"] = times["load first"] + times["load second"]
    times["npload"] = times["npload first"] + times["npload second"]
    best_any = {k: min(times[k]) for k in ("load", "npload")}
    if os.environ.get("BENCH_VERBOSE"):
        print({k: ["%.2f" % x for x in v] for k, v in times.items()})
    print("array: {:.0f} MiB float32, directory {}, {} rounds; the store "
          "verifies every chunk's\nchecksum as it loads".format(
              nbytes / 2 ** 20, args.dir, args.repeat))
    print("{:<28}{:>9}{:>9}{:>16}".format("", "best s", "median s",
                                           "peak extra MiB"))
    rows = [("store save+commit (new)", "fresh"),
            ("store save+commit (replace)", "replace"),
            ("numpy.save", "npsave"),
            ("numpy.save + fsync", "npsave+fsync"),
            ("store load, first", "load first"),
            ("numpy.load, first", "npload first"),
            ("store load, second", "load second"),
            ("numpy.load, second", "npload second")]
    for label, key in rows:
        if key in med:
            print("{:<28}{:>9.2f}{:>9.2f}{:>16.0f}".format(
                label, best[key], med[key], extra[key] / 2 ** 20))
        else:
            print("{:<28}{:>9}{:>9}{:>16}".format(label, "-", "-", "-"))
    print("(first: the first load after the writes, which also pays for "
          "fresh memory;\n second: the other one, right after it)")
    print("{:<46}{:>6}{:>8}".format("ratio", "best", "median"))
    for label, num, den in (
            ("save (new) / numpy.save", "fresh", "npsave"),
            ("save (new) / numpy.save + fsync", "fresh", "npsave+fsync"),
            ("save (replace) / numpy.save + fsync", "replace",
             "npsave+fsync"),
            ("load / numpy.load, first", "load first", "npload first"),
            ("load / numpy.load, second", "load second", "npload second")):
        if num in med and den in med:
            print("{:<46}{:>6.2f}{:>8.2f}".format(
                label + ":", best[num] / best[den], med[num] / med[den]))
    if len(med) < len(times) - 2:
        print("(-: that load order came in no round; --repeat 2 or more "
              "measures both)")
    # the targets: best of the rounds, loads in either order
    for label, ratio, limit in (
            ("save (new) / numpy.save + fsync",
             best["fresh"] / best["npsave+fsync"], 1.5),
            ("load / numpy.load, either order",
             best_any["load"] / best_any["npload"], 1.0)):
        print("target {:<39}{:>6.2f} <= {} {}".format(
            label + ":", ratio, limit, "ok" if ratio <= limit else "MISSED"))


if __name__ == "__main__":
    main()
