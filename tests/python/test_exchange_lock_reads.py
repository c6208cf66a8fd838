"""/proc/locks lists every POSIX lock of the machine: an import or an
export reads it once for all the checks it makes before it opens or
replaces anything, and again only as it closes a file it read or replaces
one it wrote (a lock taken meanwhile is seen there): never once per check.
Reads and the files a call opens are counted with an audit hook on
opening."""
import os
import sys

import pytest

from korvo_plugins.vevoza.extfmt import javaseis, voxet
from korvo_plugins.vevoza.extfmt.ost_seis import read_seis

from cube_fixtures import make_cube, make_vidx

VIDX = make_vidx(il=(100, 2, 3), xl=(10, 1, 4), dp=(100, 4, 5))
_opened = []


def _note_opened(event, args):
    if event == "open" and args and isinstance(args[0], (str, bytes)):
        _opened.append(os.fsdecode(args[0]))


sys.addaudithook(_note_opened)  # a hook stays for the process: it only counts


def voxet_import(cube, folder):
    return lambda: voxet.load_cube(str(folder / "c.vo"), None, cube.survey, "again")


def javaseis_import(cube, folder):
    return lambda: javaseis.load_cube(str(folder / "c.js"), cube.survey, "again")


def ostrel_import(cube, folder):  # the samples, of the type their parameter file names
    return lambda: read_seis(str(folder / "c.seis"), cube.prop["vel"]["array3d"].shape)


# Exports and imports of files written before: name: call(cube, folder) -> what to count.
EXPORTS = {
    "Voxet export": lambda cube, folder: lambda: cube.write_voxet(str(folder / "c.vo")),
    "JavaSeis export": lambda cube, folder: lambda: cube.write_javaseis(str(folder / "c.js")),
    "Ostrel export": lambda cube, folder: lambda: cube.write_ost_parms(str(folder / "c")),
    "SEG-Y export": lambda cube, folder: lambda: cube.write_segy(str(folder / "c.sgy")),
}
CALLS = dict(EXPORTS, **{"Voxet import": voxet_import, "JavaSeis import": javaseis_import,
                         "Ostrel import": ostrel_import})


@pytest.mark.parametrize("call", CALLS)
def test_an_import_or_export_reads_proc_locks_once_and_at_each_close_or_replace(tmp_path, call):
    cube = make_cube(vidx=VIDX, sections=False)
    for export in EXPORTS.values():
        export(cube, tmp_path)()
    counted = CALLS[call](cube, tmp_path)
    del _opened[:]
    counted()
    files = {path for path in _opened if path.startswith(str(tmp_path))}
    # each file read is closed once, each written is replaced once
    assert _opened.count("/proc/locks") <= 1 + len(files)
