#include "property_forwarders.hpp"

#include <string>

#include "errors.hpp"
#include "pyops.hpp"

namespace korvo::bind {

namespace {

bool matches(const PropertyNaming& naming, py::handle a, py::handle b) {
    return naming.match == PropertyNaming::Match::same_or_equal ? compare(a, b, Py_EQ) : truth(a, b, Py_EQ);
}

// remove_props(name, prop_name=property_name) on a newly opened own store, closed without a commit.
void remove_rows(py::object self, py::object property_name) {
    self.attr("open_sqlite")();
    self.attr("db_sqlite").attr("remove_props")(self.attr("name"), py::arg("prop_name") = property_name);
    self.attr("close_sqlite")();
}

// name(prop_name, <keyword>=None): the companion's `name`(self, prop_name, <keyword>=...).
void def_keyword_forwarder(ClassBuilder& c, const char* name, const char* keyword) {
    const Globals g = c.globals();
    c.def(
        name,
        [g, name, keyword](py::object self, py::object prop_name, py::object value) {
            g[name](self, prop_name, py::arg(keyword) = value);
        },
        py::arg("prop_name"), py::arg(keyword) = py::none());
}

}  // namespace

void def_add_property(ClassBuilder& c, PropertyArrayCheck check) {
    const Globals g = c.globals();
    c.def(
        "add_property",
        [g, check](py::object self, py::object name, py::kwargs kwargs) {
            py::str prop_name = plain_name(name, "property name");
            if (kwargs.contains("array") && !kwargs["array"].is_none()) check(self, prop_name, kwargs["array"]);
            g["add_property"](self, prop_name, **kwargs);
        },
        py::arg("prop_name"));
}

void def_set_clip(ClassBuilder& c) { def_keyword_forwarder(c, "set_clip", "clip"); }

void def_set_gradient(ClassBuilder& c) { def_keyword_forwarder(c, "set_gradient", "gradient"); }

void def_make_colormap(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def(
        "make_colormap", [g](py::object self, py::object prop_name) { g["make_colormap"](self, prop_name); },
        py::arg("prop_name"));
}

void def_set_current_property(ClassBuilder& c) {
    const Globals g = c.globals();
    c.def("set_current_property",
          [g](py::object self, py::kwargs kwargs) { g["set_current_property"](self, **kwargs); });
}

void def_remove_property(ClassBuilder& c, const PropertyNaming& naming) {
    c.def(
        "remove_property",
        [naming](py::object self, py::object property_name) {
            if (matches(naming, self.attr("current_property"), property_name)) self.attr("set_current_property")();
            remove_rows(self, property_name);
            self.attr("prop").attr("__delitem__")(property_name);
        },
        py::arg("property_name"));
}

void def_rename_property(ClassBuilder& c, const PropertyNaming& naming) {
    c.def(
        "rename_property",
        [naming](py::object self, py::object property_name, py::object name) {
            py::str new_name = plain_name(name, "property name");
            py::object prop = self.attr("prop");
            // Another property under the new name would be dropped: refused
            // before anything changes.
            const bool onto_itself = naming.rename_onto_itself && matches(naming, new_name, property_name);
            if (!onto_itself && prop.contains(new_name)) {
                raise(PyExc_ValueError, text_of(py::str(naming.refusal).format(property_name, new_name)));
            }
            prop.attr("__getitem__")(property_name);  // KeyError for an unknown one, before anything changes
            if (matches(naming, self.attr("current_property"), property_name)) {
                self.attr("current_property") = new_name;
            }
            prop[new_name] = prop.attr("pop")(property_name);
            remove_rows(self, property_name);
        },
        py::arg("property_name"), py::arg("new_name"));
}

}  // namespace korvo::bind
