"""File names as the readers and writers take them: a str or an
os.PathLike naming one, checked before anything is opened (a number would
be taken as a file descriptor of the process, and closed after use)."""
import os


def path_name(name, file_objects=False):
    """``name`` as a text path: a str or an os.PathLike naming one (a file
    object, anything with ``write``, passes unchanged when ``file_objects``);
    TypeError for anything else, numbers and booleans included."""
    if isinstance(name, (str, os.PathLike)):
        path = os.fspath(name)
        if isinstance(path, str):
            return path
    elif file_objects and hasattr(name, "write"):
        return name
    raise TypeError("A file name must be a str or os.PathLike{}, not {}".format(
        " or a file object" if file_objects else "", type(name).__name__))
