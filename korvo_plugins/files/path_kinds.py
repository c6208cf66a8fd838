"""What a path holds, looked at in one place before anything is opened or
replaced there: a regular file (`FILE`), a folder (`FOLDER`), something
else (`OTHER`: a FIFO, a device, a socket) or nothing. Links are followed
unless a caller asks otherwise.

A caller that wants one kind there gets one refusal for each other kind,
whatever it was doing, headed by what that was ("Cannot read", "Refusing
to replace", ...) and naming the path as the caller was given it:

- a folder where a file is wanted: IsADirectoryError "...: a folder";
- anything else that is not the kind wanted: FileExistsError "...: not a
  regular file", "...: not a folder";
- nothing where a file is read: FileNotFoundError "No such file or
  directory"; no folder to write into: FileNotFoundError "No such folder
  to write into" (a name through a file names nothing either)."""
import errno
import os
import stat

FILE, FOLDER, OTHER = "a regular file", "a folder", "neither a regular file nor a folder"


def kind(st):
    """FILE, FOLDER or OTHER: what the os.stat ``st`` describes."""
    if stat.S_ISREG(st.st_mode):
        return FILE
    if stat.S_ISDIR(st.st_mode):
        return FOLDER
    return OTHER


def look(path, follow=True):
    """The os.stat of ``path`` (its os.lstat when not ``follow``), or None
    when nothing is there (a name through a file names nothing)."""
    try:
        return os.stat(path) if follow else os.lstat(path)
    except (FileNotFoundError, NotADirectoryError):
        return None


def dangling_link(path):
    """Whether ``path`` is a symbolic link to nothing."""
    return look(path) is None and look(path, follow=False) is not None


def kind_at(path, follow=True):
    """What ``path`` holds: FILE, FOLDER, OTHER, or None for nothing."""
    st = look(path, follow)
    return None if st is None else kind(st)


def _seen(path):
    """`kind_at`, None also for a path that cannot be looked at."""
    try:
        return kind_at(path)
    except (OSError, ValueError):
        return None


def exists(path):
    """Whether ``path`` holds anything that can be looked at (a link to
    nothing does not)."""
    return _seen(path) is not None


def is_folder(path):
    """Whether ``path`` holds a folder that can be looked at."""
    return _seen(path) == FOLDER


def entry_kinds(folder):
    """{name: kind} of each entry of ``folder``, links not followed;
    FileNotFoundError when one goes meanwhile."""
    return {name: kind(os.lstat(os.path.join(folder, name))) for name in os.listdir(folder)}


def check_kind(st, wanted, what, path):
    """``st`` (an os.stat) when it is of the kind ``wanted`` (FILE or
    FOLDER); else the refusal of the module's text, headed ``what``,
    naming ``path``."""
    found = kind(st)
    if found == wanted:
        return st
    if found == FOLDER:
        raise IsADirectoryError(errno.EISDIR, what + ": a folder", path)
    raise FileExistsError(errno.EEXIST, "{}: not {}".format(what, wanted), path)


def regular_file(path, what="Cannot read"):
    """The os.stat of ``path`` (links followed) when it is a regular file;
    FileNotFoundError when nothing is there, else `check_kind`'s refusal."""
    st = look(path)
    if st is None:
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), path)
    return check_kind(st, FILE, what, path)


def check_folder(real, path):
    """FileNotFoundError naming ``path`` (not a name derived from it) when
    no folder is there to hold ``real``."""
    if not is_folder(os.path.dirname(os.path.abspath(real))):
        raise FileNotFoundError(errno.ENOENT, "No such folder to write into", os.fspath(path))
