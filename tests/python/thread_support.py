"""Running a test's step on another thread."""
import threading


def on_another_thread(call):
    """Runs ``call()`` on a new thread while this one waits for it; what it
    raised is raised here."""
    failures = []

    def run():
        try:
            call()
        except BaseException as exc:  # noqa: B902 - raised in the waiting thread
            failures.append(exc)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    if failures:
        raise failures[0]
