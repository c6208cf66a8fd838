"""SEG-Y export of a 400 x 400 x 500 float32 cube (cube.write_segy, then an
fsync of its file) against numpy writing the same samples big-endian
(astype('>f4') + tofile + fsync); the file also holds 240 bytes of header
per trace, 2,000 bytes of samples here. Goal: at most 1.5x.

    /usr/bin/python3 bench/bench_segy.py [--size 400 400 500] [--rounds 5] [--dir DIR]

Best of alternating rounds; each round writes new files, removed untimed
afterwards. DIR (default: a new temporary folder) should be on the disk
the exports go to.
"""
import argparse
import os
import shutil
import tempfile

from bench_support import alternating_best, fsync, make_cube, report_against, use_repository

use_repository()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, nargs=3, default=(400, 400, 500))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()

    from korvo.utils.logger import logger
    from korvo_plugins.vevoza.cube import Cube
    logger.setLevel("WARNING")
    cube, values = make_cube(Cube, tuple(args.size))
    prop_name = next(iter(cube.prop))
    folder = tempfile.mkdtemp(dir=args.dir)
    count = iter(range(10 ** 6))

    def fresh_name():
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        return os.path.join(folder, "{}.out".format(next(count)))

    def export(path):
        cube.write_segy(path, prop_name)
        fsync(path)

    def numpy_samples(path):
        values.astype(">f4").tofile(path)
        fsync(path)

    try:
        ours, theirs = alternating_best([(fresh_name, export), (fresh_name, numpy_samples)], args.rounds)
    finally:
        shutil.rmtree(folder)
    print("cube {} float32, best of {} alternating rounds".format(tuple(args.size), args.rounds))
    report_against("write_segy + fsync", ours, "astype('>f4') + tofile + fsync", theirs, goal=1.5)


if __name__ == "__main__":
    main()
