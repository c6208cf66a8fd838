"""The rows an object's save left it, kept in its geom row, and the check
of an object's load against them.

With every write to an object (one save, `begin_save` to `end_save`, or a
store call made outside one, a removal included) its geom row gets, in
`saved_rows` (JSON, covered by the row's checksum), the object's rows as
they then stand: the components of its records, its property names, and
its arrays that carry checksums. An object's load (`begin_load`) refuses,
before anything is read into the object, a listed record or property
that is gone and a listed array that lost its checksums: a ValueError
naming the object and the component; so is a listed array whose row is
gone. Objects of earlier builds have no such list and load without this
check.
"""
import json

from korvo_plugins.projectstore.row_codec import record_checksum, checked_record

# Why a load refuses a row its object's last save listed and that is gone.
_GONE = "the object was saved with it, and it is gone"


def _listed(text, what):
    """The lists `saved_rows` holds: (records, props, arrays)."""
    try:
        saved = json.loads(text)
        lists = saved["records"], saved["props"], saved["arrays"]
        if type(saved) is dict and len(saved) == 3 and all(
                type(x) is list for x in lists) and all(
                type(x) is str for x in lists[0] + lists[1]) and all(
                type(x) is list and len(x) == 2 and
                all(type(s) is str for s in x) for x in lists[2]):
            return lists
    except (TypeError, ValueError, LookupError):
        pass
    raise ValueError("{}: its saved_rows column holds {!r}".format(what, text))


def _names(con, sql, name):
    return [row[0] if len(row) == 1 else list(row)
            for row in con.execute(sql, (name,))]


def record_saved_rows(con, name):
    """List in the geom row of `name` the object's rows as they stand
    (nothing when it has no geom row, or the file no such column)."""
    if not con.schema.has_column("records", "saved_rows"):
        return
    geom = con.execute("SELECT value FROM records WHERE name = ? AND "
                       "component = 'geom'", (name,)).fetchone()
    if geom is None:
        return
    listed = json.dumps({
        "records": _names(
            con, "SELECT component FROM records WHERE name = ? AND "
            "component != 'geom' AND row_checksum IS NOT NULL ORDER BY "
            "component", name),
        "props": _names(
            con, "SELECT prop_name FROM props WHERE name = ? AND "
            "row_checksum IS NOT NULL ORDER BY prop_name", name),
        "arrays": _names(
            con, "SELECT component, key FROM arrays WHERE name = ? AND "
            "row_checksum IS NOT NULL ORDER BY component, key", name),
    })
    con.execute("UPDATE records SET saved_rows = ?, row_checksum = ? "
                "WHERE name = ? AND component = 'geom'",
                (listed, record_checksum(geom[0], listed), name))


def _check_listed(con, name, listed, table, column, what):
    """ValueError headed `what(key)` when a row of `table` that `listed`
    names by its key is gone or lost its checksum."""
    held = dict(_names(
        con, "SELECT {}, row_checksum IS NOT NULL FROM {} WHERE name = ?"
        .format(column, table), name))
    for key in listed:
        if key not in held:
            raise ValueError("{}: {}".format(what(key), _GONE))
        if not held[key]:
            raise ValueError(what(key) + ": its checksum is "
                             "gone; the object was saved with it")


def check_saved_rows(con, name, reader):
    """ValueError when a row the last write to `name` listed is gone, or a
    listed array lost its checksums (an object with a geom row); `reader`
    (a `ChunkReader`) finds the arrays rows."""
    if not con.schema.has_column("records", "saved_rows"):
        return
    text, listed, checksum = con.execute(
        "SELECT value, saved_rows, row_checksum FROM records WHERE "
        "name = ? AND component = 'geom'", (name,)).fetchone()
    where = "project store {!r}".format(con.file)
    what = checked_record("corrupt record 'geom' of {!r} ({})".format(
        name, where), text, checksum, listed)
    if listed is None:
        return
    records, props, arrays = _listed(listed, what)
    _check_listed(con, name, records, "records", "component",
                  lambda c: "corrupt record {!r} of {!r} ({})"
                  .format(c, name, where))
    _check_listed(con, name, props, "props", "prop_name",
                  lambda p: "corrupt property {!r} of {!r} "
                  "(component 'props', {})".format(p, name, where))
    for component, key in arrays:
        if reader.array_row(name, component, key, checked=True) is None:
            raise ValueError("corrupt array {!r} of {!r} (component {!r}, "
                             "{}): {}".format(key, name, component, where,
                                              _GONE))
