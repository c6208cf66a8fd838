// Property operations the data objects share: hand-overs to the companion
// property operations bound in the module (`add_property`, `set_clip`,
// `set_gradient`, `make_colormap`, `set_current_property`), and the removal
// and renaming of a property together with its rows in the object's own
// store. Each is added separately so a class lists its members in its own
// order. Calls to other members go through `self`, so a subclass's override
// is reached.
#pragma once

#include <functional>

#include "pyclass.hpp"

namespace korvo::bind {

// Refuses an array for property `prop_name` of `self` (raises) before the
// record changes.
using PropertyArrayCheck = std::function<void(py::object self, py::object prop_name, py::object array)>;

// What add_property asks of the arrays that load_from_sqlite_props
// (store_ops.hpp) hands it from the object's stored rows: the class's
// check, as of any array, or nothing, so that they go back as they were
// saved.
enum class StoredRows { checked, as_saved };

// add_property(prop_name, **kwargs): the name is taken as a plain str
// (TypeError for one that is not a string), `check` runs when an `array`
// other than None is given (for a stored row as `stored` says), then the
// companion builds the record. `doc` says what the class's check asks of
// the array.
void def_add_property(ClassBuilder& c, PropertyArrayCheck check, StoredRows stored, const char* doc);
void def_set_clip(ClassBuilder& c);              // set_clip(prop_name, clip=None)
void def_set_gradient(ClassBuilder& c);          // set_gradient(prop_name, gradient=None)
void def_make_colormap(ClassBuilder& c);         // make_colormap(prop_name)
void def_set_current_property(ClassBuilder& c);  // set_current_property(**kwargs)

// Where the removal and renaming of one class differ from another's.
struct PropertyNaming {
    // How "current_property equals the name" is tested: Python's `==`
    // tested for truth, or first by identity as a dict compares its keys.
    enum class Match { equals_operator, same_or_equal } match;
    // Whether renaming a property onto its own name passes the refusal.
    bool rename_onto_itself;
    // ValueError text for renaming onto a name `prop` holds: a str.format
    // template over (property_name, new_name).
    const char* refusal;
};

// remove_property(property_name): current-property switch (the companion
// chooses), open_sqlite, remove_props(name, prop_name=...), close_sqlite (no
// commit), then the record is deleted (KeyError for an unknown name). A
// call that raises puts the current property back.
void def_remove_property(ClassBuilder& c, const PropertyNaming& naming);
// rename_property(property_name, new_name): the refusals (a new name that
// is not a string, a name held, an unknown property), before anything
// changes; the new name is kept as a plain str; the current property
// follows; the record moves last under the new name; open_sqlite,
// remove_props of the old name, close_sqlite. A call that raises puts the
// records and the current property back.
void def_rename_property(ClassBuilder& c, const PropertyNaming& naming);

}  // namespace korvo::bind
