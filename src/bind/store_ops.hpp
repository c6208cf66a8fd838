// The store bracket every data object shares: database file name, opening a
// store of the object's own sub-package (`DBSQLite` bound in its module),
// tables, commit and close; and the save and load steps the data objects
// have in common. Each is added separately so a class lists its operations
// in its own order. Calls between them go through `self`, so a subclass's
// override is reached.
#pragma once

#include <functional>
#include <initializer_list>

#include "pyclass.hpp"

namespace korvo::bind {

void def_set_database(ClassBuilder& c);        // set_database(file=None)
// open_sqlite(); `unset_file` tells what it does before any set_database().
void def_open_sqlite(ClassBuilder& c, const char* unset_file = "Raises AttributeError before any set_database().");
void def_create_sqlite_tables(ClassBuilder& c);
void def_remove_sqlite_tables(ClassBuilder& c);  // open, remove_tables(name), commit, close
void def_commit_sqlite(ClassBuilder& c);
void def_close_sqlite(ClassBuilder& c);
// The whole bracket in the order the cube and the point set list it:
// set_database, commit_sqlite, open_sqlite, create_sqlite_tables,
// remove_sqlite_tables, close_sqlite.
void def_store_bracket(ClassBuilder& c);

// `__init__(self, name=None)` of a data object, documented by `doc`: keeps
// `name` as `_name`, then `fill(self)` sets the rest of the new object; and
// the `name` property over `_name`.
void def_named_init(ClassBuilder& c, const char* doc, std::function<void(py::object)> fill);

// What save_to_sqlite writes to: the store handed in (or the object's own),
// the object's name and the two flags.
struct SaveTarget {
    py::object self, db, name, to_project, to_object;
    // db.<what>(name, value)
    void put(const char* what, py::handle value) const;
    // db.<what>(name, value, to_project=..., to_object=...)
    void put_flagged(const char* what, py::handle value) const;
    // db.save_props(name, prop, prop_array_key, to_project=..., to_object=...)
    void put_props() const;
    // db.save_vtx(name, vertexes, to_project=..., to_object=...), and
    // xyz_range=<the object's range> when "xyz" has no row to compute it from.
    void put_vertexes() const;
    // Whether the store writes the flagged components (either flag true):
    // with both false it leaves them as stored.
    bool writes_flagged() const;
};

// Whether `array` has a first axis of length zero (numpy's shape).
bool has_no_rows(py::handle array);

// save_to_sqlite(db_sqlite=None, to_project=True, to_object=False): logs
// "Start save object: {}", runs the class's `steps` as one save of the store
// (as_one_save), logs "Done save object: {}".
void def_save_to_sqlite(ClassBuilder& c, std::function<void(const SaveTarget&)> steps);

// Runs `calls`, an object's fixed sequence of store calls on `db`, as one
// unit of the store: between db.begin_save(name) and db.end_save(token), or
// db.undo_save(token) when a call raised, so that a save that raises leaves
// the store's pending writes as they were before it (the object's last whole
// save, and every other object's pending save) and the host's next commit
// never makes half a save durable. A store that offers no begin_save (a
// store the host hands in needs only the save calls) gets the calls alone.
void as_one_save(py::handle db, py::handle name, const std::function<void()>& calls);

// One load_from_sqlite of `self` from its store `db_sqlite`: made before
// the first read, it raises KeyError (db.begin_load(name, required=...))
// when the store holds no object of that name or no record of one of the
// components in `required` (those the object cannot load without), so such
// a load changes nothing; from there to end() (or to its destruction, when
// the load fails) the store's reads are one snapshot, whatever another
// connection commits meanwhile. It also keeps the object's attributes as
// they were (and the contents of those that are dicts, which a load fills
// in place): destroyed before done(), as when a later step raises, it puts
// them back, so a failed load leaves the object as it was. Destroyed
// without the GIL (its thread unwound by the interpreter's exit), it lets
// go of its references without touching them.
class LoadSnapshot {
public:
    explicit LoadSnapshot(py::handle self, std::initializer_list<const char*> required = {});
    ~LoadSnapshot();
    LoadSnapshot(const LoadSnapshot&) = delete;
    LoadSnapshot& operator=(const LoadSnapshot&) = delete;
    void end();   // db.end_load(token): the reads are over
    void done();  // the whole load succeeded: what it set stays

private:
    void restore();

    py::object self_, db_, token_;
    py::object attrs_;  // a copy of self.__dict__ before the load
    py::list filled_;   // (dict attribute, a copy of its items before)
    bool open_ = true, done_ = false;
};

// Which end of the store refuses a component's value: a load refuses what
// the store gave before it changes the object, a save what the object holds
// before the first store call, so that no file holds what will not load.
enum class StoreEnd { load, save };

// Refuses one component's value that the object cannot hold at all (or
// that it could not load back): ValueError "<class> <name!r> cannot
// <load|save> its <what> (component <component!r>): <detail>".
[[noreturn]] void refuse_stored(py::handle self, const char* what, const char* component, const py::str& detail,
                                StoreEnd end = StoreEnd::load);

// Runs `check` of one component's value; the KeyError, TypeError or
// ValueError it raises becomes refuse_stored's ValueError, with its text
// as the detail.
void check_stored(py::handle self, const char* what, const char* component, StoreEnd end,
                  const std::function<void()>& check);

// check_stored of a record that must be a dict (the store keeps no other
// mapping): any other value is refused first.
void check_stored_dict(py::handle self, const char* what, const char* component, py::handle record, StoreEnd end,
                       const std::function<void()>& check);

// The vertexes of a point or label set as a load takes them back: None or
// n x 3 numbers (bool, integer or float), a list of rows included;
// refuse_stored otherwise.
void check_stored_vertexes(py::handle self, py::handle vertexes, StoreEnd end);

// A stored value as a refusal names it: its type, and its shape and dtype
// when it is an array.
py::str stored_value_text(py::handle value);

// load_from_sqlite_props(save=True): add_property for each stored
// (name, array, clip, gradient) row, with `save`.
void def_load_from_sqlite_props(ClassBuilder& c);
// Whether load_from_sqlite_props of `self` is adding the stored row of
// `array` on this thread: add_property then checks it as its StoredRows says
// (property_forwarders.hpp); any other add_property meanwhile is checked.
bool adding_stored_row(py::handle self, py::handle array);
// load_from_sqlite_cprop(): set_current_property(prop_name=<stored name>).
void def_load_from_sqlite_cprop(ClassBuilder& c);

}  // namespace korvo::bind
