// The store bracket every data object shares: database file name, opening a
// store of the object's own sub-package (`DBSQLite` bound in its module),
// tables, commit and close. Each is added separately so a class lists its
// operations in its own order. Calls between them go through `self`, so a
// subclass's override is reached.
#pragma once

#include "pyclass.hpp"

namespace korvo::bind {

void def_set_database(ClassBuilder& c);        // set_database(file=None)
void def_open_sqlite(ClassBuilder& c);         // open_sqlite()
void def_create_sqlite_tables(ClassBuilder& c);
void def_remove_sqlite_tables(ClassBuilder& c);  // open, remove_tables(name), commit, close
void def_commit_sqlite(ClassBuilder& c);
void def_close_sqlite(ClassBuilder& c);

// The `name` property over `_name`.
void def_name_property(ClassBuilder& c);

}  // namespace korvo::bind
