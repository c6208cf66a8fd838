#include "store_ops.hpp"

#include <pybind11/numpy.h>

#include <string>

#include "checks.hpp"
#include "errors.hpp"
#include "gil.hpp"
#include "pyops.hpp"
#include "restore.hpp"

namespace korvo::bind {

namespace {

void set_database(py::object self, py::object file) { self.attr("db_sqlite_file") = file; }

// A store with saves pending refuses to be replaced (its own rule), so that
// they are neither dropped unclosed nor locked out by the new store.
void open_sqlite(const Globals& g, py::object self) {
    const py::object held = attr_or(self, "db_sqlite", py::none());
    if (!held.is_none()) {
        const py::object refuse = attr_or(held, "refuse_replacing", py::handle());
        if (refuse) refuse();
    }
    self.attr("db_sqlite") = g["DBSQLite"](py::arg("file") = self.attr("db_sqlite_file"));
}

void create_sqlite_tables(py::object self) { self.attr("db_sqlite").attr("create_tables")(); }

void remove_sqlite_tables(py::object self) {
    self.attr("open_sqlite")();
    self.attr("db_sqlite").attr("remove_tables")(self.attr("name"));
    self.attr("commit_sqlite")();
    self.attr("close_sqlite")();
}

void commit_sqlite(py::object self) { self.attr("db_sqlite").attr("connect").attr("commit")(); }

void close_sqlite(py::object self) { self.attr("db_sqlite").attr("connect").attr("close")(); }

void init_named(const std::function<void(py::object)>& fill, py::object self, py::object name) {
    self.attr("_name") = name;
    fill(self);
}

}  // namespace

void def_set_database(ClassBuilder& c) {
    c.def("set_database", &set_database, py::arg("file") = py::none(),
          "Name the object's database file (`file`, a path) as `db_sqlite_file`; opens nothing.");
}

void def_open_sqlite(ClassBuilder& c, const char* unset_file) {
    const std::string doc =
        std::string("Open the object's database file as a new store in `db_sqlite`.\n\n"
                    "The store held before is replaced without being closed; RuntimeError, naming them, while it "
                    "has saves pending (commit or close it first). ") +
        unset_file;
    c.def("open_sqlite", bind_front(&open_sqlite, c.globals()), doc.c_str());
}

void def_create_sqlite_tables(ClassBuilder& c) {
    c.def("create_sqlite_tables", &create_sqlite_tables, "Create the tables of the open store `db_sqlite`.");
}

void def_remove_sqlite_tables(ClassBuilder& c) {
    c.def("remove_sqlite_tables", &remove_sqlite_tables,
          "Remove every stored row of this object from its database file.\n\n"
          "Opens a new store on `db_sqlite_file` (refused as `open_sqlite` refuses it), removes the rows, commits "
          "and closes it; `db_sqlite` keeps the closed store.");
}

void def_commit_sqlite(ClassBuilder& c) {
    c.def("commit_sqlite", &commit_sqlite, "Commit what was written to the open store `db_sqlite`.");
}

void def_close_sqlite(ClassBuilder& c) {
    c.def("close_sqlite", &close_sqlite,
          "Close the connection of `db_sqlite`, without a commit; `db_sqlite` keeps the closed store.");
}

void def_store_bracket(ClassBuilder& c) {
    def_set_database(c);
    def_commit_sqlite(c);
    def_open_sqlite(c);
    def_create_sqlite_tables(c);
    def_remove_sqlite_tables(c);
    def_close_sqlite(c);
}

void def_named_init(ClassBuilder& c, const char* doc, std::function<void(py::object)> fill) {
    c.def("__init__", bind_front(&init_named, std::move(fill)), py::arg("name") = py::none(), doc);
    c.stored_property("name", "_name", "The object's name: its key in the host's data tree and in every store call.");
}

void SaveTarget::put(const char* what, py::handle value) const { db.attr(what)(name, value); }

void SaveTarget::put_flagged(const char* what, py::handle value) const {
    db.attr(what)(name, value, py::arg("to_project") = to_project, py::arg("to_object") = to_object);
}

void SaveTarget::put_props() const {
    db.attr("save_props")(name, self.attr("prop"), self.attr("prop_array_key"), py::arg("to_project") = to_project,
                          py::arg("to_object") = to_object);
}

bool SaveTarget::writes_flagged() const { return truth(to_project) || truth(to_object); }

bool has_no_rows(py::handle array) {
    py::tuple shape = py::module_::import("numpy").attr("shape")(array);
    return !shape.empty() && shape[0].cast<py::ssize_t>() == 0;
}

// A set cropped or clipped to no vertex has no range to compute at load:
// its range travels with the vertexes, so that it loads back as saved.
void SaveTarget::put_vertexes() const {
    py::object vertexes = self.attr("vertexes");
    py::object xyz_range = self.attr("xyz_range");
    if (xyz_range.is_none() || !has_no_rows(vertexes[py::str("xyz")])) {
        put_flagged("save_vtx", vertexes);
        return;
    }
    db.attr("save_vtx")(name, vertexes, py::arg("to_project") = to_project, py::arg("to_object") = to_object,
                        py::arg("xyz_range") = xyz_range);
}

// The token is made before the save is recorded, and the save's start and
// end run inside the same undo: whatever interrupts it (a Ctrl-C in
// begin_save or end_save), the undo finds it. The token is marked failed
// before the undo is asked for (a slot set, no Python code run), so that a
// save whose undo does not complete counts as lost. A store whose class has
// no `save_token` takes the name as the token.
void as_one_save(py::handle db, py::handle name, const std::function<void()>& calls) {
    const py::object store = py::reinterpret_borrow<py::object>(db);  // held across the calls into Python
    const py::object begin = attr_or(store, "begin_save", py::handle());
    if (!begin) {
        calls();
        return;
    }
    // looked up on the class: a store's own __getattr__ is not asked for it
    const py::object make_token = attr_or(py::type::handle_of(store), "save_token", py::handle());
    const py::object token = make_token ? make_token(store, name) : py::reinterpret_borrow<py::object>(name);
    const py::str failed("failed");
    restore_on_failure(
        [&] {
            begin(token);
            calls();
            store.attr("end_save")(token);
        },
        [&] {
            if (make_token && PyObject_SetAttr(token.ptr(), failed.ptr(), Py_True) != 0) PyErr_Clear();
            try {
                store.attr("undo_save")(token);
            } catch (py::error_already_set&) {  // the call's own error goes on; a lost save the store keeps
            }
        });
}

namespace {

void save_to_sqlite(const Globals& g, const std::function<void(const SaveTarget&)>& steps, py::object self,
                    py::object db_sqlite, py::object to_project, py::object to_object) {
    py::object name = self.attr("name");
    log_info(g, "Start save object: {}", name);
    py::object db = db_sqlite.is_none() ? py::object(self.attr("db_sqlite")) : db_sqlite;
    as_one_save(db, name, [&] { steps(SaveTarget{self, db, name, to_project, to_object}); });
    log_info(g, "Done save object: {}", name);
}

}  // namespace

void def_save_to_sqlite(ClassBuilder& c, std::function<void(const SaveTarget&)> steps) {
    c.def("save_to_sqlite", bind_front(&save_to_sqlite, c.globals(), std::move(steps)),
          py::arg("db_sqlite") = py::none(), py::arg("to_project") = true, py::arg("to_object") = false,
          "Write the object's components to a store.\n\n"
          "db_sqlite: the store to write to; None writes to the object's own `db_sqlite` (opened before).\n"
          "to_project, to_object: whether the rows go to the project or to an object database; handed to the "
          "store's steps that keep such flags.\n"
          "Nothing is committed here. Raises AttributeError when no store is given and none was opened, and "
          "ValueError naming the object, before anything is written, for a component it could not load back.");
}

namespace {

// A name UTF-8 cannot hold (a lone surrogate) is refused before the store
// is read, in the words of the store's save, which refuses it so.
py::object checked_name(py::handle self) {
    py::object name = self.attr("name");
    if (PyUnicode_Check(name.ptr())) {
        PyObject* utf8 = PyUnicode_AsUTF8String(name.ptr());
        if (!utf8) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
            PyErr_Clear();
            raise_fmt(PyExc_ValueError, "object name {!r} is not valid Unicode text", name);
        }
        Py_DECREF(utf8);
    }
    return name;
}

py::object begin_load(py::handle self, py::handle db, std::initializer_list<const char*> required) {
    py::object name = checked_name(self);
    if (required.size() == 0) return db.attr("begin_load")(name);
    py::tuple names(required.size());
    size_t i = 0;
    for (const char* r : required) names[i++] = py::str(r);
    return db.attr("begin_load")(name, py::arg("required") = names);
}

// Whether `d` holds exactly the items of `items`, in order, by identity.
bool same_items(py::handle d, py::handle items) {
    if (PyDict_Size(d.ptr()) != PyDict_Size(items.ptr())) return false;
    Py_ssize_t i = 0, j = 0;
    PyObject *k1, *v1, *k2, *v2;
    while (PyDict_Next(d.ptr(), &i, &k1, &v1) && PyDict_Next(items.ptr(), &j, &k2, &v2))
        if (k1 != k2 || v1 != v2) return false;
    return true;
}

}  // namespace

LoadSnapshot::LoadSnapshot(py::handle self, std::initializer_list<const char*> required)
    : self_(py::reinterpret_borrow<py::object>(self)),
      db_(self.attr("db_sqlite")),
      token_(begin_load(self, db_, required)) {
    restore_on_failure(
        [&] {
            attrs_ = self.attr("__dict__").attr("copy")();
            for (auto item : py::reinterpret_borrow<py::dict>(attrs_))
                if (PyDict_CheckExact(item.second.ptr()))
                    filled_.append(py::make_tuple(item.second, item.second.attr("copy")()));
        },
        [&] { end(); });  // the destructor of a half-made object does not run
}

void LoadSnapshot::end() {
    open_ = false;
    db_.attr("end_load")(token_);
}

void LoadSnapshot::done() { done_ = true; }

// Attributes the load added go, replaced ones come back, and dicts it
// filled in place get their old items back (the same dict objects).
void LoadSnapshot::restore() {
    py::dict now = self_.attr("__dict__");
    py::dict before = py::reinterpret_borrow<py::dict>(attrs_);
    for (py::handle key : py::list(now.attr("keys")()))
        if (!before.contains(key)) PyDict_DelItem(now.ptr(), key.ptr());
    for (auto item : before)
        if (!now.contains(item.first) || now[item.first].ptr() != item.second.ptr()) now[item.first] = item.second;
    for (py::handle pair : filled_) {
        py::object d = pair[py::int_(0)], items = pair[py::int_(1)];
        if (same_items(d, items)) continue;
        d.attr("clear")();
        d.attr("update")(items);
    }
}

LoadSnapshot::~LoadSnapshot() {
    if (!holds_gil()) {  // unwound by the interpreter's exit: no Python now, the references are let go untouched
        for (py::object* held : {&self_, &db_, &token_, &attrs_, static_cast<py::object*>(&filled_)}) held->release();
        return;
    }
    if (!open_ && done_) return;
    py::error_scope keep;      // the load's own error is the one reported
    auto quietly = [](auto step) {  // a destructor must not throw
        try {
            step();
        } catch (abi::__forced_unwind&) {  // the interpreter's exit ends this thread, which cannot unwind from here
            park_thread();
        } catch (...) {
        }
    };
    quietly([&] {
        if (open_) db_.attr("end_load")(token_);
    });
    quietly([&] {
        if (!done_) restore();
    });
}

void refuse_stored(py::handle self, const char* what, const char* component, const py::str& detail, StoreEnd end) {
    raise_fmt(PyExc_ValueError, "{} {!r} cannot {} its {} (component {!r}): {}", Py_TYPE(self.ptr())->tp_name,
              self.attr("name"), end == StoreEnd::load ? "load" : "save", what, component, detail);
}

void check_stored(py::handle self, const char* what, const char* component, StoreEnd end,
                  const std::function<void()>& check) {
    try {
        check();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_KeyError) && !e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
        // a KeyError's text is the repr of its key: say that it is missing
        py::str detail = e.matches(PyExc_KeyError) ? formatted("no entry {}", e.value()) : py::str(e.value());
        refuse_stored(self, what, component, detail, end);
    }
}

void check_stored_dict(py::handle self, const char* what, const char* component, py::handle record, StoreEnd end,
                       const std::function<void()>& check) {
    if (!PyDict_Check(record.ptr()))
        refuse_stored(self, what, component, formatted("not a dict but {}", stored_value_text(record)), end);
    check_stored(self, what, component, end, check);
}

void check_stored_vertexes(py::handle self, py::handle vertexes, StoreEnd end) {
    if (vertexes.is_none()) return;
    py::array xyz;
    try {
        xyz = any_array(vertexes);
    } catch (py::error_already_set& e) {  // rows of unequal lengths
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    }
    if (!xyz || array_fault(xyz, vertex_row_rule) != ArrayFault::none) {
        refuse_stored(self, "vertexes", "vtx",
                      formatted("\"xyz\" must be n x 3 numbers, not {}", stored_value_text(vertexes)), end);
    }
}

py::str stored_value_text(py::handle value) {
    if (py::isinstance<py::array>(value)) return formatted("an array of shape {0.shape} and dtype {0.dtype}", value);
    return formatted("a {}", Py_TYPE(value.ptr())->tp_name);
}

namespace {

// The stored property row being added on this thread, if any: the object
// and the row's array, so that only that very add_property takes the row
// as saved.
struct StoredRow {
    PyObject* self;
    PyObject* array;
};
thread_local StoredRow stored_row{nullptr, nullptr};

// Marks the row in stored_row while it lives, and then puts back the row
// of the load it runs within (none outside a load).
class AddingStoredRow {
public:
    AddingStoredRow(py::handle self, py::handle array) : outer_(stored_row) { stored_row = {self.ptr(), array.ptr()}; }
    ~AddingStoredRow() { stored_row = outer_; }
    AddingStoredRow(const AddingStoredRow&) = delete;
    AddingStoredRow& operator=(const AddingStoredRow&) = delete;

private:
    const StoredRow outer_;
};

void load_from_sqlite_props(py::object self, py::object save) {
    py::object rows = self.attr("db_sqlite").attr("load_props")(self.attr("name"));
    for (py::handle row : rows) {
        auto v = unpack(row, 4);
        const AddingStoredRow adding(self, v[1]);
        self.attr("add_property")(v[0], py::arg("array") = v[1], py::arg("clip") = v[2], py::arg("gradient") = v[3],
                                  py::arg("save") = save);
    }
}

void load_from_sqlite_cprop(py::object self) {
    py::object prop_name = self.attr("db_sqlite").attr("load_cprop")(self.attr("name"));
    self.attr("set_current_property")(py::arg("prop_name") = prop_name);
}

}  // namespace

bool adding_stored_row(py::handle self, py::handle array) {
    return stored_row.self == self.ptr() && stored_row.array == array.ptr();  // self is never null
}

void def_load_from_sqlite_props(ClassBuilder& c) {
    c.def("load_from_sqlite_props", &load_from_sqlite_props, py::arg("save") = true,
          "Add every property stored under the object's name, in the store's order.\n\n"
          "save: False when the object comes from the project's own database (nothing to save again), True "
          "when it must still be written with the project. A property added before a failing row stays.");
}

void def_load_from_sqlite_cprop(ClassBuilder& c) {
    c.def("load_from_sqlite_cprop", &load_from_sqlite_cprop,
          "Make the stored current-property name the current property (it need not be a property yet).");
}

}  // namespace korvo::bind
