"""The project store class: its connection, the records, the bulk
components and the properties of the data objects.

Records go through `recordcodec` (exact, never executes stored code).
A bulk entry that is not an ndarray (a list of labels, None) is kept in
the record instead; an object array (text labels) is stored as its encoded
element list, chunked like raw bytes.

Names: object and property names are str; a subclass (numpy.str_) is
stored as the plain str it equals.

`to_project` / `to_object`: a store writes to the file it was opened on,
project or object database, as the host chose. The flags say for what the
component is saved: it is written when either is true, and left exactly as
stored when both are false. Both flags are kept in the component's rows.

`file=None` opens a private in-memory database (nothing outlives close).
Beyond the host's calls the store offers `load_geom`, `load_ssty` (read by
the t-surface base class) and `list_objects`.
"""
import os

import numpy as np

from korvo_plugins import recordcodec
from korvo_plugins.object_names import stored_name
from korvo_plugins.files import file_identity
from korvo_plugins.projectstore.chunk_reader import ChunkReader
from korvo_plugins.projectstore.chunk_writer import (
    Writeback, chunk_parts, copies, drop_arrays, is_bulk_array, prepare_array,
    replace_arrays)
from korvo_plugins.projectstore.connection import open_connection
from korvo_plugins.projectstore.row_codec import (
    DECODE_ERRORS, check_key, record_checksum, fields_checksum,
    checked_record, key_of)
from korvo_plugins.projectstore.store_file import (
    check_store_file, check_opened)
from korvo_plugins.projectstore.saved_rows import check_saved_rows
from korvo_plugins.projectstore.transactions import Transactions, save_token

# Entry of the vertex record row holding a range saved with the vertexes.
_VTX_RANGE = "xyz_range"

# Entry of a property's value holding its position in the saved order
# (values of earlier builds have none).
_POSITION = "position"

# Bulk components: the entry saved as an array and the stamps beside it.
_BULK = {
    "vtx": ("xyz", ("xyzLMT", "xyzLST")),
    "lbl": ("label", ("labelLMT", "labelLST")),
    "gridz": ("array", ("arrayLMT", "arrayLST")),
}


class ProjectStore:
    """One connection `connect` on a project database file, and the
    `transactions` round the store's calls on it."""

    chunk_size = 16 << 20    # bytes per chunk row of a bulk array
    page_size = 65536        # set before the first table is made
    copy_size = 1 << 18      # bytes of the buffer a save copies through
    read_threads = 4         # of the store's own reader, at most
    read_piece = 1 << 18     # bytes it reads and hashes at a time
    # bytes from which an array takes the reader: below, the copy that
    # reading through the connection adds costs less than its connections
    direct_from = 1 << 20
    busy_timeout = 5.0       # seconds a write waits for another writer

    def __init__(self, file=None):
        if file is not None:
            check_store_file(file)
        self._buffer = None         # what saves copy through (copy_size)
        self._source = None         # the open file, for the store's reader
        if file is None:
            self.connect = open_connection(":memory:", None, self.busy_timeout)
        else:
            path = os.fspath(file)
            before = file_identity(path)
            self.connect = open_connection(path, file, self.busy_timeout)
            try:
                self._source = check_opened(self.connect, path, before)
            except BaseException:
                self.connect.close()
                raise
        self.transactions = Transactions(self.connect)
        pragma = self.connect.execute
        # takes effect only while the database is still empty
        pragma("PRAGMA page_size = {:d}".format(self.page_size))
        # Debian's SQLite zeroes every freed page by default, which doubles
        # the writes of a replaced array; FAST zeroes only where that costs
        # no extra I/O (freed array pages keep their bytes until reused)
        pragma("PRAGMA secure_delete = FAST")
        # room for a couple of chunks, so inserting one does not spill
        pragma("PRAGMA cache_size = -{:d}".format(
            max(2048, 2 * self.chunk_size >> 10)))

    @property
    def file(self):
        """The file the store was opened on (None: in memory)."""
        return self.connect.file

    @property
    def schema(self):
        """What the connection knows of the store's tables (`Schema`)."""
        return self.connect.schema

    # ------------------------------------------------ saves and loads whole
    # An object's save is one unit: its store calls between begin_save and
    # end_save (or undo_save) are kept or taken back whole; see
    # `transactions`, which decides each of these.
    def save_token(self, name):
        """The token of a save of `name`, recording nothing."""
        return save_token(name)

    def begin_save(self, name):
        """Start the save of `name` (or of a `save_token`); its token."""
        return self.transactions.begin_save(name)

    def end_save(self, token):
        """Keep what the save `token` wrote, pending the caller's commit."""
        self.transactions.end_save(token)

    def undo_save(self, token):
        """Take back whole the save `token` (one of its calls raised)."""
        self.transactions.undo_save(token)

    def refuse_replacing(self):
        """RuntimeError, naming them, while saves are pending here."""
        self.transactions.refuse_replacing()

    def begin_load(self, name, required=()):
        """Start loading the object `name`: its reads until `end_load` are
        one snapshot of the file. KeyError when no object `name` was saved
        here, or it has no record of a component named in `required`;
        ValueError when a row its last save left it is gone (`saved_rows`):
        both checked before the caller changes anything. Returns the token
        for `end_load`."""
        base = None if self.connect.in_transaction else self.transactions.begin_read()
        try:
            missing = self._missing_record(name, ("geom",) + tuple(required))
            if missing == "geom":
                raise KeyError("no object {!r} in the project store {!r}"
                               .format(name, self.file))
            if missing is not None:
                raise KeyError("no {!r} record of {!r} in the project store "
                               "{!r}".format(missing, name, self.file))
            check_saved_rows(self.connect, name, self._reader())
        except BaseException:
            if base is not None:
                self.transactions.end_read(base)
            raise
        return None if base is None else (base,)

    def _missing_record(self, name, components):
        """The first of `components` without a record of `name`, or None."""
        if not self.schema.has_tables():
            return components[0]
        for component in components:
            if self.connect.execute(
                    "SELECT 1 FROM records WHERE name = ? AND component = ?",
                    (name, component)).fetchone() is None:
                return component
        return None

    def end_load(self, token):
        """End what `begin_load` started (also after a failed load). Writes
        made meanwhile stay pending for the caller's commit."""
        if token is not None:
            self.transactions.end_read(token[0])

    def create_tables(self):
        """Make the tables; an empty schema is committed at once unless the
        caller has writes pending (then it lasts with the caller's)."""
        with self.transactions.alone_committed():
            self.schema.create()

    # ------------------------------------------------------------- records
    def _put_record(self, name, component, text, flags=(None, None)):
        self.connect.execute(
            "INSERT OR REPLACE INTO records (name, component, value, "
            "to_project, to_object, row_checksum) VALUES (?, ?, ?, ?, ?, ?)",
            (name, component, text) + tuple(flags) + (record_checksum(text),))

    def _what(self, what):
        return "corrupt {} (project store {!r})".format(what, self.file)

    def _decoded(self, text, checksum, what, saved_rows=None):
        """A stored value, once its row is checked (`checked_record`) and
        it decodes (else a ValueError naming it, `what`)."""
        what = checked_record(self._what(what), text, checksum, saved_rows)
        try:
            return recordcodec.decode(text)
        except DECODE_ERRORS as exc:
            raise ValueError("{}: {}".format(what, exc)) from None

    def _record_rows(self, where, args):
        """(name, component, value, row checksum, saved rows, rowid) of the
        records `where`."""
        return self.connect.execute(
            "SELECT name, component, value, {}, {}, rowid FROM records "
            "WHERE {}"
            .format(self.schema.column("records", "row_checksum"),
                    self.schema.column("records", "saved_rows"), where), args)

    def _decoded_record(self, row):
        name, component, text, checksum, saved_rows, _ = row
        return self._decoded(text, checksum, "record {!r} of {!r}".format(
            component, name), saved_rows)

    def _save_record(self, name, component, value):
        name = stored_name(name, "object name")
        text = recordcodec.encode(value, "{} of {!r}".format(component, name))
        with self.transactions.atomic(name):
            self.schema.create()
            self._put_record(name, component, text)

    def _load_record(self, name, component):
        """The stored value, or None when there is none."""
        with self.transactions.reading():
            if not self.schema.has_tables():
                return None
            row = self._record_rows("name = ? AND component = ?",
                                    (name, component)).fetchone()
            if row is None:
                return None
            check_key(self._what("record {!r} of {!r}".format(
                component, name)), key_of(self.connect, "records", row[5],
                                          "name, component"),
                (name, component))
            return self._decoded_record(row)

    def save_geom(self, name, geometry_type):
        self._save_record(name, "geom", geometry_type)

    def load_geom(self, name):
        return self._load_record(name, "geom")

    def list_objects(self):
        """(name, geometry type) of every object saved, in name order."""
        with self.transactions.reading():
            if not self.schema.has_tables():
                return []
            rows = self._record_rows("component = 'geom' ORDER BY name",
                                     ()).fetchall()
        return [(row[0], self._decoded_record(row)) for row in rows]

    def save_cprop(self, name, current_property):
        self._save_record(name, "cprop", current_property)

    def load_cprop(self, name):
        return self._load_record(name, "cprop")

    def save_vidx(self, name, dict_vidx):
        self._save_record(name, "vidx", dict_vidx)

    def load_vidx(self, name):
        return self._load_record(name, "vidx")

    def save_vxyz(self, name, dict_vxyz):
        self._save_record(name, "vxyz", dict_vxyz)

    def load_vxyz(self, name):
        return self._load_record(name, "vxyz")

    def save_secno(self, name, section_number):
        self._save_record(name, "secno", section_number)

    def load_secno(self, name):
        return self._load_record(name, "secno")

    def save_atom(self, name, atom_style):
        self._save_record(name, "atom", atom_style)

    def load_atom(self, name):
        return self._load_record(name, "atom")

    def save_tsty(self, name, text_style):
        # the label object makes a new default font after every load
        if type(text_style) is dict:
            text_style = {k: v for k, v in text_style.items() if k != "QFont"}
        self._save_record(name, "tsty", text_style)

    def load_tsty(self, name):
        return self._load_record(name, "tsty")

    def save_ssty(self, name, surf_style):
        self._save_record(name, "ssty", surf_style)

    def load_ssty(self, name):
        return self._load_record(name, "ssty")

    def save_sidx(self, name, dict_sidx_ln):
        self._save_record(name, "sidx", dict_sidx_ln)

    def load_sidx(self, name):
        return self._load_record(name, "sidx")

    def save_sgmt(self, name, geometry):
        self._save_record(name, "sgmt", geometry)

    def load_sgmt(self, name):
        return self._load_record(name, "sgmt")

    # ------------------------------------------------------ bulk components
    def _save_bulk(self, name, component, record, to_project, to_object,
                   extra=None):
        name = stored_name(name, "object name")
        if not (to_project or to_object):
            return
        key, stamps = _BULK[component]
        where = "{} of {!r}".format(component, name)
        value = record[key]
        kept = {k: record[k] for k in stamps if k in record}
        if not is_bulk_array(value):
            kept[key] = value
        kept.update(extra or {})
        text = recordcodec.encode(kept, where)
        array = prepare_array(value, "{}[{!r}]".format(where, key))
        with self.transactions.atomic(name):
            self.schema.create()
            self._put_record(name, component, text,
                             (bool(to_project), bool(to_object)))
            self._replace_arrays(name, component, [(key, array)])

    def _replace_arrays(self, name, component, prepared):
        """Store the arrays of `prepared` [(key, array or None)] in place of
        all arrays of (name, component) (`chunk_writer`)."""
        replace_arrays(self.connect, name, component, prepared, self._chunks,
                       Writeback(self._source, self.chunk_size))

    def _chunks(self, src):
        """(size in bytes, parts) of each chunk of `src`, whose C order is
        the order stored, its pieces copied through the store's buffer
        (one seam for the chunk stream: tests watch it)."""
        if self._buffer is None:
            self._buffer = np.empty(self.copy_size, np.uint8)
        return chunk_parts(copies(src, self._buffer), self.chunk_size,
                           src.nbytes)

    def _reader(self):
        """The chunk reader of a load (`chunk_reader`)."""
        return ChunkReader(self.connect, self._source, self.direct_from,
                           self.read_threads, self.read_piece)

    def _load_bulk(self, name, component):
        key = _BULK[component][0]
        with self.transactions.reading():
            kept = self._load_record(name, component)
            if kept is None:
                return None
            if key in kept:
                return kept[key]
            return self._reader().read_array(name, component, key)

    def save_vtx(self, name, vertexes, to_project=True, to_object=False,
                 xyz_range=None):
        """`xyz_range`: the object's range, kept with the vertexes when they
        have no row to compute it from (None: none kept)."""
        extra = None if xyz_range is None else {_VTX_RANGE: xyz_range}
        self._save_bulk(name, "vtx", vertexes, to_project, to_object, extra)

    def load_vtx(self, name):
        return self._load_bulk(name, "vtx")

    def load_vtx_range(self, name):
        """The range kept with the vertexes of `name`, or None (none kept:
        the vertexes have rows, or the file predates kept ranges)."""
        kept = self._load_record(name, "vtx")
        return None if kept is None else kept.get(_VTX_RANGE)

    def save_lbl(self, name, vertexes, to_project=True, to_object=False):
        self._save_bulk(name, "lbl", vertexes, to_project, to_object)

    def load_lbl(self, name):
        return self._load_bulk(name, "lbl")

    def save_gridz(self, name, gridz, to_project=True, to_object=False):
        self._save_bulk(name, "gridz", gridz, to_project, to_object)

    def load_gridz(self, name):
        return self._load_bulk(name, "gridz")

    # ----------------------------------------------------------- properties
    def save_props(self, name, prop, prop_array_key, to_project=True,
                   to_object=False):
        """Replace the stored properties of `name` by those of `prop`."""
        name = stored_name(name, "object name")
        if not (to_project or to_object):
            return
        flags = (bool(to_project), bool(to_object))
        rows = []
        for pos, (prop_name, record) in enumerate(prop.items()):
            prop_name = stored_name(prop_name, "property name")
            where = "property {!r} of {!r}".format(prop_name, name)
            value = record[prop_array_key]
            # the position, in the value, is covered by the row's checksum
            kept = {"colorClip": record.get("colorClip"),
                    "colorGradient": record.get("colorGradient"),
                    _POSITION: pos}
            if not is_bulk_array(value):
                kept["array"] = value
            rows.append((prop_name, pos, recordcodec.encode(kept, where),
                         prepare_array(value, where + " values")))
        with self.transactions.atomic(name):
            self.schema.create()
            self._replace_arrays(name, "props",
                                 [(r[0], r[3]) for r in rows])
            self._delete("props", name)
            self.connect.executemany(
                "INSERT INTO props (name, prop_name, position, value, "
                "to_project, to_object, row_checksum) VALUES "
                "(?, ?, ?, ?, ?, ?, ?)",
                [(name, pn, pos, text) + flags + (fields_checksum(text),)
                 for pn, pos, text, _ in rows])

    def load_props(self, name):
        """[(property name, array, colorClip, colorGradient)] as saved."""
        with self.transactions.reading():
            if not self.schema.has_tables():
                return []
            rows = self.connect.execute(
                "SELECT rowid, prop_name, position, value, {} FROM props "
                "WHERE name = ? ORDER BY position".format(
                    self.schema.column("props", "row_checksum")),
                (name,)).fetchall()
            out = []
            for rowid, prop_name, position, text, checksum in rows:
                what = "property {!r} of {!r}".format(prop_name, name)
                check_key(self._what(what), key_of(
                    self.connect, "props", rowid, "name, prop_name"),
                    (name, prop_name))
                kept = self._decoded(text, checksum, what)
                if kept.get(_POSITION, position) != position:
                    raise ValueError("{}: its row holds the position {!r}, "
                                     "its value {!r}".format(
                                         self._what(what), position,
                                         kept[_POSITION]))
                array = (kept["array"] if "array" in kept
                         else self._reader().read_array(name, "props", prop_name))
                out.append((prop_name, array, kept["colorClip"],
                            kept["colorGradient"]))
        return out

    def remove_props(self, name, prop_name=None):
        """Remove one property's rows; see `transactions` on commits."""
        name = stored_name(name, "object name")
        prop_name = stored_name(prop_name, "property name")
        if not self.schema.has_tables():
            return
        with self.transactions.alone_committed(name):
            self.connect.execute(
                "DELETE FROM props WHERE name = ? AND prop_name = ?",
                (name, prop_name))
            drop_arrays(self.connect, name, "props", prop_name)

    def remove_tables(self, name):
        """Remove every row of the object `name` (uncommitted)."""
        name = stored_name(name, "object name")
        if not self.schema.has_tables():
            return
        with self.transactions.atomic(name):
            drop_arrays(self.connect, name)
            self._delete("records", name)
            self._delete("props", name)

    def _delete(self, table, name):
        self.connect.execute(
            "DELETE FROM {} WHERE name = ?".format(table), (name,))
