"""Write files so that a write either completes or leaves everything as it
was, and never removes or replaces what the writer did not make.

The data go to temporary files beside the targets, made empty here and
filled by the writer through `filling`, and are moved onto the targets
only at the end. A target that is a symbolic link is written through (the
file it names is replaced, the link stays); a target that is a folder, a
FIFO, a device or anything else but a regular file is refused before
anything is written."""
import contextlib
import ctypes
import errno
import os
import shutil
import stat
import uuid

from .held import check_not_held
from .names import path_name
from .path_kinds import FILE, FOLDER, check_folder, check_kind, kind, kind_at, look


_AT_FDCWD, _RENAME_EXCHANGE = -100, 2
_renameat2 = getattr(ctypes.CDLL(None, use_errno=True), "renameat2", None)
if _renameat2 is not None:
    _renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
    _renameat2.restype = ctypes.c_int


def _exchange(a, b):
    """Swap the folders ``a`` and ``b`` in one step (Linux's renameat2):
    True when done, False where the system or the file system cannot."""
    if _renameat2 is None:
        return False
    if _renameat2(_AT_FDCWD, os.fsencode(a), _AT_FDCWD, os.fsencode(b), _RENAME_EXCHANGE) == 0:
        return True
    code = ctypes.get_errno()
    if code in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP):
        return False
    raise OSError(code, os.strerror(code), b)


def _temp_name(path):
    head, tail = os.path.split(os.path.abspath(path))
    return os.path.join(head, ".{}.{}.part".format(tail, uuid.uuid4().hex))


def _make_empty(path):
    """Create the empty file ``path``; FileExistsError when something is there."""
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666))


def filling(temp):
    """A temporary file of the writer's own (one `atomic_files` made, or a
    new file in the folder `atomic_dir` made) opened for the writer to
    fill from its start: a binary file object; a with block closes it."""
    return open(temp, "wb")


def _remove(path):
    if kind_at(path, follow=False) == FOLDER:
        shutil.rmtree(path, ignore_errors=True)
    else:
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)


_REPLACE = "Refusing to replace"  # heads the refusals of a target


def file_target(path):
    """The path a write to ``path`` replaces: the file a link names, or
    ``path`` itself. Refused, naming ``path``, when something other than a
    regular file is there or no folder is there to hold it (see
    `path_kinds`), and with OSError (EBUSY) when it is a file whose locks
    the process must keep (a project store it has open: see `held`)."""
    real = os.path.realpath(path_name(path))
    st = look(real)
    if st is None:
        check_folder(real, path)
        return real
    check_kind(st, FILE, _REPLACE, os.fspath(path))
    check_not_held(st, os.fspath(path), _REPLACE)
    return real


def _move_onto(temp, target, path):
    """Move ``temp`` onto ``target`` (written as ``path``), keeping the
    permissions of a file it replaces; OSError (EBUSY) when that file has
    become one whose locks the process must keep while it was written (a
    project store opened on it meanwhile)."""
    st = look(target)
    if st is not None:
        check_not_held(st, os.fspath(path), _REPLACE, fresh=True)
        shutil.copymode(target, temp)
    os.replace(temp, target)


@contextlib.contextmanager
def atomic_files(*paths):
    """Yield one temporary path per target (each checked by `file_target`
    first, and again as it is replaced), made empty, for the writer to
    fill; on success each is moved onto its target in the order given,
    keeping the permissions of a file it replaces; on failure all are
    removed, and should a later move fail, the targets moved before it go
    back to what they were."""
    targets = [file_target(path) for path in paths]
    temps = [_temp_name(target) for target in targets]
    try:
        for temp in temps:
            _make_empty(temp)
        yield temps
        with contextlib.ExitStack() as moved:
            for temp, target, path in zip(temps, targets, paths):
                if len(targets) > 1:
                    moved.enter_context(restored_on_failure(target))
                _move_onto(temp, target, path)
    except BaseException:
        for temp in temps:
            _remove(temp)
        raise


_LOOKS = 8  # a folder replaced under every look at it is refused after these


def _identity(path):
    st = look(path, follow=False)
    return None if st is None else (st.st_dev, st.st_ino)


def steady_look(real, take):
    """``take(real)``, taken again while it is None and the folder at
    ``real`` was replaced as it was taken (another writer of the same
    dataset swapping its own in, and emptying the one it swapped out)."""
    for _ in range(_LOOKS):
        before = _identity(real)
        found = take(real)
        if found is not None or _identity(real) == before:
            break
    return found


def _can_empty(folder, names):
    """Whether this process may remove the files ``names`` from ``folder``:
    it may write and search it, and where it is sticky, owns it or them."""
    st = look(folder)
    if st is None:
        return True  # nothing to empty: a swap with nothing fails by itself
    effective = os.access in os.supports_effective_ids
    if not os.access(folder, os.W_OK | os.X_OK, effective_ids=effective):
        return False
    uid = os.geteuid()
    if not st.st_mode & stat.S_ISVTX or uid in (0, st.st_uid):
        return True
    for name in names:
        try:
            if os.lstat(os.path.join(folder, name)).st_uid != uid:
                return False
        except FileNotFoundError:
            continue
    return True


def _check_can_empty(folder, names, path):
    if not _can_empty(folder, names):
        raise PermissionError(errno.EACCES, "Refusing to replace a folder whose files this process "
                              "cannot remove", os.fspath(path))


def folder_target(path, own_files):
    """The path a folder written as ``path`` takes (a link is followed) and
    the files inside an existing folder there that a replacement removes.
    ``own_files(folder)`` returns those files when the folder is one the
    writer made, else None: then IsADirectoryError, naming ``path``. Any
    other thing at ``path``, or no folder to hold it, is refused as
    `path_kinds` refuses it, a folder whose files the process cannot
    remove with PermissionError."""
    real = os.path.realpath(path_name(path))
    st = look(real)  # one look: a folder swapped meanwhile is met whole or missed
    if st is None:
        check_folder(real, path)
        return real, None
    check_kind(st, FOLDER, _REPLACE, os.fspath(path))
    files = steady_look(real, own_files)
    if files is None:
        raise IsADirectoryError(errno.EISDIR, "Refusing to replace a folder that this writer did not make",
                                os.fspath(path))
    _check_can_empty(real, files, path)
    return real, files


@contextlib.contextmanager
def atomic_dir(path, own_files):
    """Yield a new temporary folder; on success it takes the place of the
    folder ``path`` (see `folder_target`: only a folder the writer made, and
    whose files the process can remove, is replaced, and of it only its own
    files are removed; a folder that gained anything else meanwhile is kept
    aside, hidden), on failure it is removed. The two folders swap places in
    one step where the system can: a reader then meets the old folder or the
    new one, never none. Once the new folder is in place nothing raises: a
    failure to empty the old one leaves it aside."""
    target, old_files = folder_target(path, own_files)
    temp = _temp_name(target)
    os.mkdir(temp)
    try:
        yield temp
        if old_files is None:
            try:
                os.rename(temp, target)  # fails rather than replace a folder made meanwhile
                return
            except OSError as refusal:
                if refusal.errno not in (errno.EEXIST, errno.ENOTEMPTY):
                    raise
                # made meanwhile, or missed by a look made as another writer swapped it:
                # replaced when it is the writer's own, else refused
                _, old_files = folder_target(path, own_files)
                if old_files is None:
                    raise
        _check_can_empty(target, old_files, path)  # the folder there now, another writer's perhaps
        old = temp
        if not _exchange(temp, target):
            old = _temp_name(target)
            os.rename(target, old)
            try:
                os.rename(temp, target)
            except BaseException:
                os.rename(old, target)
                raise
    except BaseException:
        _remove(temp)
        raise
    with contextlib.suppress(OSError):
        for name in old_files:
            with contextlib.suppress(FileNotFoundError):
                os.remove(os.path.join(old, name))
        os.rmdir(old)


@contextlib.contextmanager
def restored_on_failure(path):
    """For a file replaced by one part of a write made of several: when the
    write fails later, the file written through ``path`` goes back to what it
    was (its old self, kept aside meanwhile under a hidden name, or nothing).
    A file whose locks the process must keep is refused, as `file_target`
    refuses it: keeping it aside may copy it through a descriptor of its own."""
    real = os.path.realpath(path)
    st = look(real)
    existed = st is not None
    kept = None
    if st is not None and kind(st) == FILE:
        check_not_held(st, os.fspath(path), _REPLACE)
        kept = _temp_name(real)
        try:
            os.link(real, kept)
        except OSError:
            shutil.copy2(real, kept)
    try:
        yield
    except BaseException:
        if kept is not None:
            os.replace(kept, real)
        elif not existed:
            with contextlib.suppress(FileNotFoundError):
                os.remove(real)
        raise
    finally:
        if kept is not None:
            with contextlib.suppress(FileNotFoundError):
                os.remove(kept)
