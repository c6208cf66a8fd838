"""The errors the docstrings of a class name, for the tables that raise
each of them."""
import re


def documented_errors(cls):
    """{(member name, error name)} for every method and property of `cls`
    (its own, not inherited) whose docstring names an ...Error."""
    return {(name, error) for name, member in vars(cls).items() if callable(member) or isinstance(member, property)
            for error in re.findall(r"\b([A-Z]\w*Error)\b", member.__doc__ or "")}


def with_save_pending(dob):
    """`dob` with its store open and its save pending in it (uncommitted)."""
    dob.open_sqlite()
    dob.save_to_sqlite()
    return dob


def shared_glue_rows(made, stored, name, other):
    """Rows of a raises table for the property and store methods a data
    object takes from the glue all objects share: `made()` gives a new one
    holding the property `name` and no store, `stored(tmp_path)` one with
    a store; `other` is a name it does not hold."""
    return [
        ("remove_property", KeyError, lambda t: stored(t).remove_property("nope")),
        ("remove_property", AttributeError, lambda t: made().remove_property(name)),
        ("rename_property", TypeError, lambda t: made().rename_property(name, 5)),
        ("rename_property", KeyError, lambda t: made().rename_property("nope", other)),
        ("rename_property", AttributeError, lambda t: made().rename_property(name, other)),
        ("save_to_sqlite", AttributeError, lambda t: made().save_to_sqlite()),
        ("open_sqlite", RuntimeError, lambda t: with_save_pending(stored(t)).open_sqlite()),
    ]
