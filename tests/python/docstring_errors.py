"""The errors the docstrings of a class name, for the tables that raise
each of them."""
import re


def documented_errors(cls):
    """{(member name, error name)} for every method and property of `cls`
    (its own, not inherited) whose docstring names an ...Error."""
    return {(name, error) for name, member in vars(cls).items() if callable(member) or isinstance(member, property)
            for error in re.findall(r"\b([A-Z]\w*Error)\b", member.__doc__ or "")}
