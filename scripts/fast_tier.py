"""The quick test tier, in runs side by side: every Python test not marked
slow or large (KORVO_TEST_TIER=fast), dealt out over SHARDS pytest runs
(tests/conftest.py keeps every n-th test in each, KORVO_TEST_SHARD). Each run's output is printed
whole once it ends; the exit status is the first failing run's, else 0.

Usage: python3 scripts/fast_tier.py [SHARDS]   (default: the CPUs, at most 4)
"""
import os
import subprocess
import sys

FOLDERS = ["tests/python", "tests/standins"]
ARGS = ["-q", "-p", "no:cacheprovider"]


def main(argv):
    shards = int(argv[1]) if len(argv) > 1 else min(4, os.cpu_count() or 1)
    if shards < 1:
        sys.exit("fast_tier.py: SHARDS must be 1 or more, not {}".format(shards))
    runs = []
    for index in range(shards):
        env = dict(os.environ, KORVO_TEST_TIER="fast",
                   KORVO_TEST_SHARD="{}/{}".format(index, shards))
        runs.append(subprocess.Popen([sys.executable, "-m", "pytest"] + FOLDERS + ARGS, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
    status, failed = 0, 0
    for index, run in enumerate(runs):
        out, _ = run.communicate()
        print("=== run {} of {} ===".format(index + 1, shards))
        sys.stdout.write(out.decode(errors="replace"))
        sys.stdout.flush()
        if run.returncode:
            failed += 1
            status = status or run.returncode
    print("=== fast tier: {} of {} runs passed ===".format(shards - failed, shards))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
