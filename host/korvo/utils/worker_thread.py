"""Run a callable on a Qt worker thread."""
from qtpy.QtCore import QThread, Slot

from korvo.utils.logger import logger

# Qt aborts the process when a QThread object is destroyed while its thread
# runs, so every started thread stays referenced here until it has finished.
_RUNNING = set()


def _forget_finished():
    for thread in [t for t in _RUNNING if t.isFinished()]:
        _RUNNING.discard(thread)


class WorkerThread(QThread):
    """`WorkerThread(worker, args)`; `start()` runs `worker(*args)` on a new
    thread. An exception of the worker is logged with its traceback and
    kept in `error`; `wait()` blocks until the worker is done."""

    def __init__(self, worker, args=(), parent=None):
        super().__init__(parent)
        if not callable(worker):
            raise TypeError("WorkerThread needs a callable worker, got {!r}".format(worker))
        self.worker = worker
        self.args = tuple(args)
        self.error = None
        # Queued to the creating thread, so the reference is dropped only
        # after the thread is done with this object.
        self.finished.connect(self._release)

    def start(self, *args):
        _forget_finished()
        _RUNNING.add(self)
        super().start(*args)

    def run(self):
        try:
            self.worker(*self.args)
        except BaseException as exc:  # noqa: B902 - nothing may escape into Qt
            self.error = exc
            name = getattr(self.worker, "__qualname__", repr(self.worker))
            logger.exception("Worker {} failed: {!r}".format(name, exc))

    @Slot()
    def _release(self):
        _RUNNING.discard(self)
