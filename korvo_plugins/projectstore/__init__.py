"""Project store: the data objects' components in one SQLite database file.

Every sub-package's `dbsqlite.DBSQLite` derives from `ProjectStore`. An
object's components are rows keyed by the object's name; saving a
component replaces what was stored of it (`save_props` all properties of
the object, in the order given):

- records  (name, component): one encoded value per component (geom, cprop,
  vidx, vxyz, secno, atom, tsty, ssty, sidx, sgmt; for vtx, lbl and gridz
  the entries of the record that travel with the bulk value: its stamps);
  the geom row also lists the object's rows its last save left it
  (`saved_rows`);
- props    (name, prop_name): position in the saved order (repeated in the
  value), "colorClip" and "colorGradient" (colour maps, lookup tables and percentiles are rebuilt
  by the objects, so they are not stored);
- arrays   (name, component, key): id, dtype with byte order, shape, memory
  order and byte count of a bulk array (a property's values, "xyz",
  "label", a depth grid), and the checksum of each of its chunks. The
  bytes are in
- chunks   (array id, idx): pieces of `chunk_size` bytes, so that arrays
  of any size fit under SQLite's limit on one value.

Descriptors: the store never opens, duplicates or closes a descriptor of
its file except through SQLite. POSIX locks belong to the process and the
file: closing any descriptor of it drops every lock SQLite holds there, and
another process would then take a pending save's journal for a crash's and
roll it back under the saver. The native reader opens its connections
through the same SQLite library as Python's sqlite3, which keeps them apart.
The store's connection (`connection`) is known to `korvo_plugins.files.open_stores`:
its file counts as open there until the connection is closed, and the
exchange-file readers and writers refuse it.

The parts, each with its own text. `ProjectStore` composes the others,
which work on its connection and share no private name:

- `store`: the class, its records, bulk components and properties, the
  chunk stream of its saves and the reader of its loads;
- `store_file`: which file a store opens (checked before and as it opens);
- `connection`: the store's SQLite connection, which holds the state of
  the save under way (the save, the call writing, a call not settled yet,
  the loss) and whose commit says when the saves since the last commit
  are lost;
- `schema`: the tables, the file's layout, the upgrade of earlier files,
  and what the connection knows of them (`Schema`: known once, so that no
  save looks them up);
- `row_codec`: the checksums of rows and chunks, and the checks of a row's
  fields before its value is used;
- `chunk_writer`: a save's way from the array into the chunk rows;
- `chunk_reader`: a load's way from the chunk rows into a new array
  (`ChunkReader`);
- `native`: the store's own reader and write-back hint (src/storeio);
- `transactions`: what one call writes, one object's save and load take
  in, and the commits (`Transactions`, one per store);
- `saved_rows`: the rows an object's save left it, and the load's check.
"""
from korvo_plugins.projectstore.store import ProjectStore

__all__ = ["ProjectStore"]
