"""The project store saves and loads at any moment of the interpreter's
life: an atexit handler of a child interpreter saves a cube with
properties (many chunks, hashed as they are written) and loads it back,
with the store's own reader and through the connection, whose copies run
on helper threads; the file then loads whole in this process."""
import json
import os
import subprocess
import textwrap

import numpy as np
import pytest

import cube_fixtures
from korvo_plugins.vevoza.cube import Cube
from store_support import load_as_host

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

HERE = os.path.dirname(os.path.abspath(__file__))
PROPS = ("vel", "amp", "mask")

CHILD = textwrap.dedent("""
    import atexit, json, sys
    sys.path[:0] = [{here!r}]
    import import_paths
    import_paths.use_repository()
    import numpy as np
    import cube_fixtures
    from korvo_plugins import projectstore
    from korvo_plugins.projectstore import chunk_reader
    from korvo_plugins.vevoza.cube import Cube

    projectstore.ProjectStore.chunk_size = 4096     # many chunks for the helpers
    projectstore.ProjectStore.direct_from = 0
    chunk_reader._Placer.threaded_from = 0

    def make():
        return cube_fixtures.make_cube(name="cube", props={props!r})

    def at_exit():
        cube = make()
        cube.set_database({path!r})
        cube.open_sqlite()
        cube.create_sqlite_tables()
        cube.save_to_sqlite()
        cube.commit_sqlite()
        back = Cube("cube")
        back.set_survey(cube_fixtures.cube_survey())
        back.set_database({path!r})
        back.open_sqlite()
        back.load_from_sqlite(save=False)                # the store's own reader
        back.db_sqlite.connect.execute("BEGIN")
        again = back.db_sqlite.load_props("cube")         # through the connection
        back.db_sqlite.connect.rollback()
        back.close_sqlite()
        cube.close_sqlite()
        same = all(np.array_equal(back.prop[n]["array3d"], cube.prop[n]["array3d"]) for n in {props!r})
        same = same and all(np.array_equal(a, cube.prop[n]["array3d"]) for n, a, _, _ in again)
        print(json.dumps({{"same": bool(same), "loaded": sorted(back.prop)}}), flush=True)

    atexit.register(at_exit)
""")


def test_an_atexit_handler_saves_and_loads_a_cube_with_properties(tmp_path):
    path = str(tmp_path / "project.db")
    done = subprocess.run(["/usr/bin/python3", "-c", CHILD.format(here=HERE, path=path, props=PROPS)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and "Traceback" not in done.stderr, done.stderr
    assert json.loads(done.stdout.splitlines()[-1]) == {"same": True, "loaded": sorted(PROPS)}
    back = Cube("cube")
    back.set_survey(cube_fixtures.cube_survey())
    load_as_host(back, path, save=False)
    want = cube_fixtures.make_cube(name="cube", props=PROPS)
    assert list(back.prop) == list(PROPS)
    for name in PROPS:
        assert np.array_equal(back.prop[name]["array3d"], want.prop[name]["array3d"])
