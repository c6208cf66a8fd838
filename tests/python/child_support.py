"""Child interpreters for the cases whose fault would kill the process:
each runs the preamble (the repository's import paths, numbers, warnings
of the modules' logger, a hook that writes a failed thread's traceback in
one piece) and then the case's code, in a folder of the case's own."""
import os
import subprocess
import textwrap
import threading
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))

PREAMBLE = """
import logging, os, random, sys, threading, time
sys.path[:0] = [{here!r}]
import import_paths
import_paths.use_repository()
import numpy as np
from korvo.utils.logger import logger
logger.setLevel(logging.WARNING)  # not the loops' progress lines
FOLDER = {folder!r}
RNG = np.random.default_rng()
N = 100_000

class SlowlyFreed:
    # freed while the interpreter ends, when it ends the threads that want the GIL
    def __del__(self):
        time.sleep(0.02)

def report_failure(args):
    # in one write: the default hook's tracebacks of several threads interleave
    import traceback
    lines = traceback.format_exception(args.exc_type, args.exc_value, args.exc_traceback)
    sys.stderr.write("thread failed: %r\\n%s" % (args.exc_value, "".join(lines)))

threading.excepthook = report_failure
"""


# The start of a child's code that fails allocations: a QApplication, and
# the failing allocator (failing_allocator.c, built by conftest's
# failing_allocator; its path formatted in as `helper`) loaded as `failing`.
FAILING_ALLOCATOR = """
import ctypes
from qtpy.QtWidgets import QApplication
app = QApplication([])
failing = ctypes.PyDLL({helper!r})
failing.call_failing.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.py_object]
failing.call_failing.restype = ctypes.py_object
"""


def on_small_disk(folder, size):
    """What a child runs under (`Child`'s `under`) to find a new tmpfs of
    `size` (mount's size option) on the existing folder `folder`: its own
    user and mount namespace (root there, as root or as a user), so that
    the mount is private to it and goes with it."""
    mount = 'mount -t tmpfs -o size={} tmpfs "$0" && exec "$@"'.format(size)
    return ["unshare", "-Urm", "sh", "-c", mount, str(folder)]


class Child:
    """A child interpreter running `code` after the preamble in `folder`
    (under the command `under`, if any), watched until it ends."""

    def __init__(self, code, folder, under=(), **env):
        script = textwrap.dedent(PREAMBLE).format(here=HERE, folder=str(folder)) + textwrap.dedent(code)
        env = dict(os.environ, PYTHONFAULTHANDLER="1", QT_API="pyqt5", QT_QPA_PLATFORM="offscreen", **env)
        self.proc = subprocess.Popen(list(under) + ["/usr/bin/python3", "-c", script], cwd=str(folder), env=env,
                                     text=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.err = ""
        self.watch = threading.Thread(target=self._wait, daemon=True)
        self.watch.start()

    def _wait(self):
        _, self.err = self.proc.communicate()

    def result(self, timeout=300):
        """Its exit status and error output."""
        self.watch.join(timeout)
        self.end()
        return self.proc.returncode, self.err

    def end(self):
        """Kills it if it still runs."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.watch.join()


def child(code, folder, under=(), **env):
    """`Child(code, folder, under, **env).result()`."""
    return Child(code, folder, under, **env).result()


def children(codes, folders):
    """`child` for every code in its folder, run side by side."""
    with ThreadPoolExecutor(min(len(codes), os.cpu_count() or 1)) as pool:
        return list(pool.map(child, codes, folders))
