"""Records as text, one "KEY = value" line each, read back with their types:
values are written as Python literals (floats by repr, texts quoted), so
None, booleans, numbers, texts and lists, tuples or dicts of them come back
equal. An unquoted value that is no literal is read as text. Lines starting
with "#" are comments. A file that is not UTF-8 text, or has a line that is
not "KEY = value", is refused with a ValueError naming it."""
import ast

import numpy as np

from korvo_plugins.files import atomic_files, filling, one_look_at_locks, read_bytes


def is_one_line(text):
    """Whether ``text`` stays one line for readers that split lines as
    str.splitlines does (on CR, form feed, U+2028 and others, not just LF)."""
    return text.splitlines() in ([], [text])


def format_value(value):
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, float) and not np.isfinite(value):
        return repr(value)  # nan, inf: no literals, read back by float()
    text = repr(value)
    try:
        if ast.literal_eval(text) != value:
            raise ValueError
    except (ValueError, SyntaxError, TypeError):
        raise ValueError("A record value must be a plain literal: {!r}".format(value)) from None
    if "\n" in text or "\r" in text:
        raise ValueError("A record value must fit on one line: {!r}".format(value))
    return text


def parse_value(text):
    text = text.strip()
    try:
        return ast.literal_eval(text)
    except (ValueError, SyntaxError):
        pass
    try:
        return float(text)  # nan, inf
    except ValueError:
        return text


def format_record(record):
    lines = []
    for key, value in record.items():
        key = str(key)
        if not key or "=" in key or key != key.strip() or not is_one_line(key) or key.startswith("#"):
            raise ValueError("Unusable record key: {!r}".format(key))
        lines.append("{} = {}".format(key, format_value(value)))
    return lines


def parse_lines(lines):
    record = {}
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        key, sep, value = line.partition("=")
        if not sep:
            raise ValueError("line {} is not KEY = value: {!r}".format(number, line))
        record[key.strip()] = parse_value(value)
    return record


def record_text(record, comment=None):
    """The text of a record file; ``comment`` heads it."""
    lines = ["# " + comment] if comment else []
    lines += format_record(record)
    return "\n".join(lines) + "\n"


def write_text(temp, text, errors="strict"):
    """``text`` into the temporary file ``temp`` (see `filling`) as UTF-8
    (``errors`` as str.encode takes it), line ends as they are."""
    data = text.encode("utf-8", errors)
    with filling(temp) as out:
        out.write(data)


@one_look_at_locks
def write_record(path, record, comment=None):
    """Write a record to a text file (atomically); ``comment`` heads it."""
    text = record_text(record, comment)
    with atomic_files(path) as (temp,):
        write_text(temp, text)


def decoded_text(path, data):
    """The bytes ``data`` of the file ``path`` as UTF-8 text; ValueError
    naming the file when they are not."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as refusal:
        raise ValueError("{} is not a text file: byte {} is not UTF-8.".format(path, refusal.start)) from None


@one_look_at_locks
def read_record(path):
    """The record of the file ``path``; ValueError naming it when it is not
    text or a line is not "KEY = value"."""
    text = decoded_text(path, read_bytes(path))
    try:
        return parse_lines(text.splitlines())
    except ValueError as refusal:
        raise ValueError("{}: {}".format(path, refusal)) from None
