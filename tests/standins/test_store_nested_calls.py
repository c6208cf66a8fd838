"""A save that a signal handler (a host's autosave) or a callback makes on a
store whose save is writing: it is refused before it touches anything,
and the save under way writes exactly the values it was given."""
import signal

import numpy as np
import pytest

from store_support import Chunky, assert_identical, loaded, store_with_cube

OUTER = np.arange(10000.0)[::2]         # strided: copied piece by piece
NESTED = -np.arange(5000.0)


def save(store, name, values):
    store.save_props(name, {"p": {"array3d": values}}, "array3d")


@pytest.fixture
def alarm():
    """Installs a SIGALRM handler for the test; gives it back after."""
    before = signal.getsignal(signal.SIGALRM)
    yield lambda handler: signal.signal(signal.SIGALRM, lambda *_: handler())
    signal.signal(signal.SIGALRM, before)


def interrupted_at(store, at):
    """Raises SIGALRM as the chunk numbered `at` of the next save is written."""
    chunks = store._chunks

    def raising(src):
        for i, chunk in enumerate(chunks(src)):
            if i == at:
                signal.raise_signal(signal.SIGALRM)
            yield chunk
    store._chunks = raising


@pytest.mark.parametrize("at", [0, 4, 9])
@pytest.mark.parametrize("name", ["cube", "other"], ids=["the same object", "another object"])
def test_a_save_nested_in_a_save_is_refused_and_the_outer_one_writes_what_it_had(tmp_path, alarm, at, name):
    store = store_with_cube(tmp_path / "p.db")
    outcome = []

    def autosave():
        try:
            save(store, name, NESTED)
            outcome.append("saved")
        except RuntimeError as exc:
            outcome.append(str(exc))
    alarm(autosave)
    interrupted_at(store, at)
    save(store, "cube", OUTER)
    assert len(outcome) == 1 and "a save or removal nested in them" in outcome[0] and "is refused" in outcome[0]
    save(store, name + "-later", NESTED)         # the store takes saves again
    store.connect.commit()
    store.connect.close()
    assert_identical(loaded(tmp_path / "p.db", "cube", Chunky), OUTER)
    assert_identical(loaded(tmp_path / "p.db", name + "-later", Chunky), NESTED)
    if name == "other":
        assert loaded(tmp_path / "p.db", "other", Chunky) is None


def test_a_refusal_the_handler_lets_through_undoes_the_outer_call_alone(tmp_path, alarm):
    store = store_with_cube(tmp_path / "p.db")
    save(store, "cube", NESTED)
    store.connect.commit()
    save(store, "earlier", NESTED[:10])             # pending before the call
    alarm(lambda: save(store, "other", NESTED))
    interrupted_at(store, 4)
    with pytest.raises(RuntimeError, match="is refused"):
        save(store, "cube", OUTER)
    store.connect.commit()
    store.connect.close()
    assert_identical(loaded(tmp_path / "p.db", "cube", Chunky), NESTED)
    assert_identical(loaded(tmp_path / "p.db", "earlier", Chunky), NESTED[:10])
    assert loaded(tmp_path / "p.db", "other", Chunky) is None
