/*
 * Implements the property members of the data objects, which fall into two groups. One group is
 * thin hand-overs to the module's companion functions, looked up by name in the module's Globals.
 * The other is removal and renaming, which change `prop`, `current_property` and the object's own
 * store. Each def_ function binds a file-local function with bind_front, fixing the Globals, the
 * array check or the PropertyNaming, so the Python method sees only self and its declared
 * arguments. Removal and renaming copy what they will change (HeldAttributes, HeldMapping) before
 * the first change and run their steps inside restore_on_failure, whose second callable puts those
 * copies back.
 */
#include "property_forwarders.hpp"

#include <string>

#include "errors.hpp"
#include "pyops.hpp"
#include "restore.hpp"
#include "store_ops.hpp"

namespace korvo::bind {

namespace {

// Chooses the test by the class's PropertyNaming: compare for Match::same_or_equal, truth of
// Python's `==` for Match::equals_operator.
bool matches(const PropertyNaming& naming, py::handle a, py::handle b) {
    return naming.match == PropertyNaming::Match::same_or_equal ? compare(a, b, Py_EQ) : truth(a, b, Py_EQ);
}

// remove_props(name, prop_name=property_name) on a newly opened own store, closed without a commit.
void remove_rows(py::object self, py::object property_name) {
    // Each store call goes through `self`, so a subclass's open_sqlite, db_sqlite or close_sqlite
    // is the one used.
    self.attr("open_sqlite")();
    self.attr("db_sqlite").attr("remove_props")(self.attr("name"), py::arg("prop_name") = property_name);
    self.attr("close_sqlite")();
}

// The companion's `name`(self, prop_name, <keyword>=value).
void forward_keyword(const Globals& g, const char* name, const char* keyword, py::object self, py::object prop_name,
                     py::object value) {
    // The value always goes by keyword, so the companion sees it under its own parameter name,
    // even when it is the None default.
    g[name](self, prop_name, py::arg(keyword) = value);
}

// name(prop_name, <keyword>=None), handed to the companion's `name`.
void def_keyword_forwarder(ClassBuilder& c, const char* name, const char* keyword, const char* doc) {
    // The keyword's default is None, so `obj.set_clip("p")` reaches the companion as set_clip(obj,
    // "p", clip=None).
    c.def(name, bind_front(&forward_keyword, c.globals(), name, keyword), py::arg("prop_name"),
          py::arg(keyword) = py::none(), doc);
}

void add_property(const Globals& g, const PropertyArrayCheck& check, StoredRows stored, py::object self,
                  py::object name, py::kwargs kwargs) {
    // The plain str replaces the caller's name in the companion call below.
    py::str prop_name = plain_name(name, "prop_name (a property name)");
    if (kwargs.contains("array") && !kwargs["array"].is_none()) {
        py::object array = kwargs["array"];
        // With StoredRows::checked every non-None array is checked; with as_saved a row that
        // adding_stored_row recognises skips the check, so it is added as it was saved.
        if (stored == StoredRows::checked || !adding_stored_row(self, array)) check(self, prop_name, array);
    }
    // The kwargs, array included, go on unchanged; only the name is the converted str.
    g["add_property"](self, prop_name, **kwargs);
}

void make_colormap(const Globals& g, py::object self, py::object prop_name) { g["make_colormap"](self, prop_name); }

void set_current_property(const Globals& g, py::object self, py::kwargs kwargs) {
    g["set_current_property"](self, **kwargs);
}

// Every step runs in the order the store and the companion expect; should
// one fail, the current property is put back, so the object is as it was.
void remove_property(const PropertyNaming& naming, py::object self, py::object property_name) {
    // The current property is held before any step changes it, so the failure branch can return
    // it.
    const HeldAttributes held(self, {"current_property"});
    restore_on_failure(
        [&] {
            // Clearing through `self.set_current_property()` with no keyword lets the companion
            // pick another property; this happens before the store step.
            if (matches(naming, self.attr("current_property"), property_name)) self.attr("set_current_property")();
            remove_rows(self, property_name);
            // The record is deleted last, so an unknown name raises KeyError only after the store
            // step has run.
            self.attr("prop").attr("__delitem__")(property_name);
        },
        [&] { held.put_back(); });
}

// The refusals first, before anything changes; should a later step fail,
// the records (`prop` in its order) and the current property are put back.
void rename_property(const PropertyNaming& naming, py::object self, py::object property_name, py::object name) {
    // Converting first makes TypeError for a non-string new name come before the other refusals.
    py::str new_name = plain_name(name, "new_name (a property name)");
    py::object prop = self.attr("prop");
    // Another property under the new name would be dropped: refused
    // before anything changes.
    const bool onto_itself = naming.rename_onto_itself && matches(naming, new_name, property_name);
    // With rename_onto_itself false, renaming "a" to "a" is refused because `prop` holds "a"; with
    // it true, the same call passes this test.
    if (!onto_itself && prop.contains(new_name)) {
        raise_fmt(PyExc_ValueError, naming.refusal, property_name, new_name);
    }
    // The looked-up value is discarded; the lookup is there for its KeyError.
    prop.attr("__getitem__")(property_name);  // KeyError for an unknown one, before anything changes
    // Both copies are taken after the refusals and before the first change.
    const HeldAttributes current(self, {"current_property"});
    const HeldMapping records(prop);
    restore_on_failure(
        [&] {
            if (matches(naming, self.attr("current_property"), property_name)) {
                self.attr("current_property") = new_name;
            }
            // pop then insert moves the record to the end of `prop`; records.put_back is what
            // restores the earlier order on failure.
            prop[new_name] = prop.attr("pop")(property_name);
            remove_rows(self, property_name);
        },
        [&] {
            // The records are restored first, then the current property.
            records.put_back();
            current.put_back();
        });
}

}  // namespace

void def_add_property(ClassBuilder& c, PropertyArrayCheck check, StoredRows stored, const char* doc) {
    // The check is moved into the bound callable, which then owns it for the life of the method.
    c.def("add_property", bind_front(&add_property, c.globals(), std::move(check), stored), py::arg("prop_name"), doc);
}

void def_set_clip(ClassBuilder& c) {
    def_keyword_forwarder(c, "set_clip", "clip",
                          "Set the colour clip of property `prop_name` and rebuild its colour maps.\n\n"
                          "clip: [min, max] of the colour scale; None takes the range of the values.\n"
                          "Raises KeyError for a name that is not a property.");
}

void def_set_gradient(ClassBuilder& c) {
    def_keyword_forwarder(c, "set_gradient", "gradient",
                          "Set the colour gradient of property `prop_name` and rebuild its colour maps.\n\n"
                          "gradient: a gradient record or a gradient name; None takes the default.\n"
                          "Raises KeyError for a name that is not a property, ValueError for an unknown "
                          "gradient name.");
}

void def_make_colormap(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("make_colormap", bind_front(&make_colormap, g), py::arg("prop_name"),
          "Build the colour maps of property `prop_name` from its clip and gradient.\n\n"
          "Fills the record's \"colormap\", \"colormap_vs\" and \"colorLut\"; a missing clip or gradient is made "
          "first. Raises KeyError for a name that is not a property.");
}

void def_set_current_property(ClassBuilder& c) {
    c.def("set_current_property", bind_front(&set_current_property, c.globals()),
          "Set `current_property`, the property that colours the object's visuals.\n\n"
          "prop_name (keyword): the name, kept as given (it need not be a property yet; None is allowed).\n"
          "Without it the first property other than the current one is chosen, or None when there is none.");
}

void def_remove_property(ClassBuilder& c, const PropertyNaming& naming) {
    c.def("remove_property", bind_front(&remove_property, naming), py::arg("property_name"),
          "Remove property `property_name` from the object and its rows from the object's store.\n\n"
          "When it is the current property another one is chosen first. The store is opened on "
          "`db_sqlite_file` and closed without a commit. Raises KeyError for a name that is not a property "
          "(after the store step), AttributeError before any set_database(); a call that raises leaves the "
          "properties and the current property as they were.");
}

void def_rename_property(ClassBuilder& c, const PropertyNaming& naming) {
    // The refusal sentence depends on naming.rename_onto_itself, so each class's docstring states
    // its own rule.
    const std::string doc =
        std::string("Rename property `property_name` to `new_name`; the rows of the old name leave the store.\n\n"
                    "The current property follows the rename. Raises TypeError when `new_name` is not a "
                    "string, ValueError when ") +
        (naming.rename_onto_itself ? "another property has that name" : "a property of that name exists (even "
                                                                         "the one renamed)") +
        ", KeyError for a name that is not a property; each before anything changes. AttributeError "
        "before any set_database(), from the store step; a call that raises leaves the properties (in their "
        "order) and the current property as they were.";
    // NativeFunction keeps its doc as a std::string copied from this pointer, so the local `doc`
    // only has to outlive the call.
    c.def("rename_property", bind_front(&rename_property, naming), py::arg("property_name"), py::arg("new_name"),
          doc.c_str());
}

}  // namespace korvo::bind
