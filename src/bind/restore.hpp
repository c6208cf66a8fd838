// How a method that changes an object in several steps fails.
//
// Every check that can be made before the first change is made first, so a
// refused call changes nothing. Where a later step can still fail (a Python
// call the object does not control: a hook, a transform, a record builder),
// what the earlier steps changed is put back before the error goes on, so
// the caller finds the object as it was. `restore_on_failure` is that rule,
// written once; the undo should only put back values held in hand.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "gil.hpp"
#include "pyops.hpp"

namespace korvo::bind {

// Runs `change()` and returns what it returns; if it throws, runs `undo()`
// and lets the error go on (an error of the undo itself goes on instead).
// The undo calls into Python with no error pending: one the interpreter
// left behind an exception of pybind11's own is held aside meanwhile, with
// nothing allocated, so that no lack of memory skips the undo.
template <class Change, class Undo>
decltype(auto) restore_on_failure(Change&& change, Undo&& undo) {
    try {
        return std::forward<Change>(change)();
    } catch (abi::__forced_unwind&) {  // the interpreter's exit ends this thread: no undo without the GIL
        throw;
    } catch (...) {
        {
            HeldError pending;
            std::forward<Undo>(undo)();
            pending.restore();
        }
        throw;
    }
}

// Sets `obj.name` to `value` for the time of `body()`, then puts the value it
// had back, whether `body` returns or throws. The name is made a str first,
// so that putting the value back allocates nothing that could fail.
template <class Body>
void with_attr(pybind11::handle obj, const char* name, pybind11::handle value, Body&& body) {
    const auto key = pybind11::reinterpret_steal<pybind11::str>(detail::checked(PyUnicode_FromString(name)));
    pybind11::object held = obj.attr(key);
    obj.attr(key) = value;
    restore_on_failure(std::forward<Body>(body), [&] { obj.attr(key) = held; });
    obj.attr(key) = held;
}

// Attributes of `obj` as they are now (or absent), for an undo to put back:
// `put_back()` sets each held value again and deletes each attribute that
// was absent. Only AttributeError means absent: a lookup that fails
// otherwise (no memory for the name) raises, never taken for absent, so
// that an undo cannot delete what the object had.
class HeldAttributes {
public:
    HeldAttributes(pybind11::handle obj, std::initializer_list<const char*> names)
        : obj_(pybind11::reinterpret_borrow<pybind11::object>(obj)) {
        for (const char* name : names) held_.emplace_back(name, attr_or(obj, name, pybind11::handle()));
    }
    void put_back() const {
        for (const auto& [name, value] : held_) {
            if (value) {
                obj_.attr(name) = value;
            } else if (PyObject_DelAttrString(obj_.ptr(), name) != 0) {
                clear_attribute_error();  // already absent
            }
        }
    }

    // Holds `name` too.
    void hold(const char* name) { held_.emplace_back(name, attr_or(obj_, name, pybind11::handle())); }

private:
    pybind11::object obj_;  // held: the undo calls into Python
    std::vector<std::pair<const char*, pybind11::object>> held_;
};

// Entries of records (mappings) as they are now (or absent), for an undo to
// put back: `put_back()` sets each held value again and deletes each entry
// that was absent. Only KeyError means absent.
class HeldEntries {
public:
    void hold(pybind11::handle record, const char* key) {
        auto name = pybind11::reinterpret_steal<pybind11::str>(detail::checked(PyUnicode_FromString(key)));
        PyObject* value = PyObject_GetItem(record.ptr(), name.ptr());
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw pybind11::error_already_set();
            PyErr_Clear();
        }
        held_.push_back({pybind11::reinterpret_borrow<pybind11::object>(record), std::move(name),
                         pybind11::reinterpret_steal<pybind11::object>(value)});
    }
    void put_back() const {
        for (const auto& e : held_) {
            if (e.value) {
                e.record[e.key] = e.value;
            } else if (PyObject_DelItem(e.record.ptr(), e.key.ptr()) != 0) {
                if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw pybind11::error_already_set();
                PyErr_Clear();  // already absent
            }
        }
    }

private:
    struct Entry {
        pybind11::object record;
        pybind11::str key;
        pybind11::object value;  // null: absent
    };
    std::vector<Entry> held_;
};

// A mapping's items as they are now, for an undo to put back: `put_back()`
// empties it and fills it again, in the order held.
class HeldMapping {
public:
    explicit HeldMapping(pybind11::handle mapping)
        : mapping_(pybind11::reinterpret_borrow<pybind11::object>(mapping)), items_(items_of(mapping)) {}
    void put_back() const {
        mapping_.attr("clear")();
        mapping_.attr("update")(items_);
    }

private:
    pybind11::object mapping_;
    pybind11::list items_;
};

}  // namespace korvo::bind
