"""The file layer: every file the exchange-file readers and writers touch,
and the checks the project store makes before SQLite opens its file, go
through this package; the names below are what its callers import.

- `names`: what readers and writers take as a file name (`path_name`).
- `path_kinds`: what a path holds (`kind_at`, `look`, `exists`,
  `is_folder`, `dangling_link`, `entry_kinds`), and the one check of it before anything
  is opened or replaced there, with one refusal for each kind that is not
  the one wanted (`check_kind`, `regular_file`, `check_folder`).
- `reads`: the readers' opens and reads (`opened_regular`, `read_into`,
  `read_bytes`, `read_text`): a regular file, through a descriptor of the
  reader's own, closed whatever fails.
- `descriptor_reads`: a descriptor read to its end, for the readers and
  for the look at /proc/locks.
- `held`: the files whose locks the process must keep (`check_not_held`,
  `held_descriptor`), which every read and write refuses, and the one
  look at /proc/locks an import or export takes (`one_look_at_locks`).
- `open_stores`: the project store files the process has open, known by
  their connections (`KnownConnection`, `file_identity`).
- `atomic`: writes that complete or leave everything as they were:
  temporary files and folders beside the targets, filled by the writer
  through `filling` and moved onto them at the end (`atomic_files`,
  `atomic_dir`, `file_target`, `folder_target`, `restored_on_failure`,
  `steady_look`).

The package is imported as ``korvo_plugins.files`` only: the files held
and the stores open are known once per process."""
from .names import path_name
from .path_kinds import FILE, FOLDER, OTHER, check_folder, check_kind, dangling_link, entry_kinds, exists, is_folder, \
    kind_at, look, regular_file
from .open_stores import KnownConnection, file_identity
from .held import check_not_held, held_descriptor, one_look_at_locks
from .reads import opened_regular, read_bytes, read_into, read_text
from .atomic import atomic_dir, atomic_files, file_target, filling, folder_target, restored_on_failure, steady_look

__all__ = ["FILE", "FOLDER", "OTHER", "KnownConnection", "atomic_dir", "atomic_files", "check_folder", "check_kind",
           "check_not_held", "dangling_link", "entry_kinds", "exists", "file_identity", "file_target", "filling", "folder_target",
           "held_descriptor", "is_folder", "kind_at", "look", "one_look_at_locks", "opened_regular", "path_name",
           "read_bytes", "read_into", "read_text", "regular_file", "restored_on_failure", "steady_look"]
