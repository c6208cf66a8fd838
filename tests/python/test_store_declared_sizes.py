"""A count, shape or dtype a project store file declares is checked against
what the file holds before anything is allocated: a few bytes of a small
file must not make a load take gigabytes. Each load runs in a child whose
address space is limited (RLIMIT_AS binds root too), so an attempted huge
allocation fails the test with a MemoryError rather than the machine."""
import json
import os
import re
import sqlite3
import subprocess
import textwrap

import numpy as np
import pytest

from korvo_plugins.projectstore import ProjectStore

pytestmark = pytest.mark.slow  # child interpreters, processes or sleeps

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

CHILD = textwrap.dedent("""
    import json, resource, sys
    sys.path.insert(0, {root!r})
    from korvo_plugins.projectstore import ProjectStore

    store = ProjectStore(file={path!r})
    with open("/proc/self/status") as f:
        size = next(int(l.split()[1]) << 10 for l in f if l.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (size + (512 << 20), resource.RLIM_INFINITY))
    try:
        store.{call}
    except Exception as exc:
        print(json.dumps([type(exc).__name__, str(exc)]))
    else:
        print(json.dumps(None))
""")

HUGE = 200000000       # elements: 1.6 GB as object pointers, 0.8 GB as float32

# (label, SQL spoiling the saved store, load call, text of the ValueError);
# each row as an earlier build wrote it, without a row checksum to fail
CASES = [
    ("record object array counting more items than given",
     "UPDATE records SET value = '{\"$ao\":[[%d],[]]}', row_checksum = NULL WHERE component = 'cprop'" % HUGE,
     "load_cprop('cube')",
     r"corrupt record: object array: shape \[200000000\] needs 200000000 elements, 0 are stored"),
    ("object array row with a shape beyond its elements",
     "UPDATE arrays SET shape = '[%d]', row_checksum = NULL WHERE component = 'lbl'" % HUGE,
     "load_lbl('pts')",
     r"corrupt array 'label' of 'pts' \(component 'lbl', .*\): shape \[200000000\] needs 200000000 "
     r"elements, 2 are stored"),
    ("array row declaring more bytes than its chunks hold",
     "UPDATE arrays SET shape = '[%d]', nbytes = %d, row_checksum = NULL WHERE component = 'props'"
     % (HUGE, 4 * HUGE),
     "load_props('cube')",
     r"corrupt array 'amp' of 'cube' \(component 'props', .*\): 800000000 bytes declared, 4000 stored"),
    ("array row with a shape beyond its bytes",
     "UPDATE arrays SET shape = '[%d]', row_checksum = NULL WHERE component = 'props'" % HUGE,
     "load_props('cube')",
     r"corrupt array 'amp' of 'cube' .*: shape \[200000000\] needs 200000000 elements, 1000 are stored"),
    ("array row with a dtype of huge elements",
     "UPDATE arrays SET dtype = '(%d,)<f4', row_checksum = NULL WHERE component = 'props'" % HUGE,
     "load_props('cube')",
     r"corrupt array 'amp' of 'cube' .*: kind 'raw', dtype \('<f4', \(200000000,\)\)"),
]


@pytest.mark.parametrize("label, spoil, call, text", CASES, ids=[c[0] for c in CASES])
def test_a_size_the_file_does_not_hold_is_refused_before_allocating(tmp_path, label, spoil, call, text):
    path = str(tmp_path / "project.db")
    s = ProjectStore(file=path)
    s.create_tables()
    s.save_cprop("cube", "amp")
    s.save_props("cube", {"amp": {"array3d": np.arange(1000, dtype=np.float32)}}, "array3d")
    s.save_lbl("pts", {"label": np.array(["a", "b"], dtype=object)})
    s.connect.commit()
    s.connect.close()
    con = sqlite3.connect(path)
    assert con.execute(spoil).rowcount == 1
    con.commit()
    con.close()
    assert os.path.getsize(path) < 1 << 20
    done = subprocess.run(["/usr/bin/python3", "-c", CHILD.format(root=ROOT, path=path, call=call)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    assert result is not None and result[0] == "ValueError", result
    assert re.search(text, result[1]), result[1]
