/*
 * Each check reads a Python value, a record key or a numpy array, and either returns it in the
 * form the caller needs or raises through raise_fmt with the argument named. The record readers
 * all rest on finite_real, whose idea of a number comes from real and zero_d_number. array_fault
 * checks shape before dtype, which lets numeric_array choose between ValueError and TypeError.
 */
#include "checks.hpp"

#include <cmath>

#include "pyops.hpp"

namespace korvo::bind {

std::string argument_named(const char* param, const std::string& what) {
    return what.empty() ? std::string(param) : std::string(param) + " (" + what + ")";
}

std::string argument_record(const char* record_name, const char* param) {
    return param ? std::string(record_name) + " (argument " + param + ")" : std::string(record_name);
}

void require_record(py::handle value, const char* param, const char* what, const char* kind) {
    // A list or a str passes too, since each has __getitem__; a wrong key only fails at lookup.
    if (!PyMapping_Check(value.ptr())) {
        raise_fmt(PyExc_TypeError, "{} must be {}, not {!r}", argument_named(param, what), kind, value);
    }
}

void require_sequence(py::handle value, const char* param, const char* what) {
    // An iterator slot or the sequence protocol is enough; a number or None has neither.
    if (!Py_TYPE(value.ptr())->tp_iter && !PySequence_Check(value.ptr())) {
        raise_fmt(PyExc_TypeError, "{} must be a sequence, not {!r}", argument_named(param, what), value);
    }
}

py::object colour_array(py::handle value, const char* param) {
    py::object convert = py::module_::import("vispy.color").attr("ColorArray");
    try {
        return convert(value);
    } catch (py::error_already_set& e) {
        const bool type_error = e.matches(PyExc_TypeError);
        // Any other error, MemoryError for one, passes through untouched; only the library's
        // TypeError or ValueError is reworded, keeping its kind.
        if (!type_error && !e.matches(PyExc_ValueError)) throw;
        raise_fmt(type_error ? PyExc_TypeError : PyExc_ValueError, "{} cannot be read: {}",
                  argument_named(param, "a colour"), e.value());
    }
}

// 9e15 stays under 2^53, so a whole double in range is exact and casts to long long without
// overflow; NaN and infinities fail isfinite first.
bool whole_double(double d) { return std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 9.0e15; }

namespace {

bool zero_d_number(py::handle value) {
    if (!py::isinstance<py::array>(value)) return false;
    auto a = py::reinterpret_borrow<py::array>(value);
    return a.ndim() == 0 && holds_kind(a, "iuf");
}

bool real(py::handle value, bool zero_d) { return is_real(value) || (zero_d && zero_d_number(value)); }

}  // namespace

bool finite_real_in(py::handle value, double& d, bool zero_d) {
    if (!real(value, zero_d)) return false;
    // d is written even when it is NaN or infinite; only the return value says whether it is
    // finite.
    d = to_double(value);
    return std::isfinite(d);
}

double finite_real(py::handle value, const std::string& what, bool zero_d, const char* finite) {
    if (!real(value, zero_d)) raise_fmt(PyExc_TypeError, "{} must be a number, not {!r}", what, value);
    const double d = to_double(value);
    if (!std::isfinite(d)) raise_fmt(PyExc_ValueError, "{} must be {}, not {!r}", what, finite, value);
    return d;
}

void require_keys(py::handle record, std::initializer_list<const char*> keys) {
    // Building the py::object forces the lookup that the item accessor would otherwise defer.
    for (const char* key : keys) static_cast<void>(py::object(record[py::str(key)]));
}

py::object finite_number(py::handle record, const char* key, const char* record_name) {
    py::object v = record[py::str(key)];
    // The double is only checked; the record's own object is returned, so an int stays an int.
    finite_real(v, std::string(key) + " of the " + record_name);
    return v;
}

double finite_double(py::handle record, const char* key, const char* record_name) {
    const py::object v = record[py::str(key)];
    return finite_real(v, std::string(key) + " of the " + record_name);
}

long long sample_count(py::handle record, const char* key, const char* record_name) {
    py::object v = record[py::str(key)];
    const double d = finite_real(v, std::string(key) + " of the " + record_name);
    // For example, 101.0 passes as 101, 40.5 is a TypeError here, and -3 or 1e16 is a ValueError
    // on the next line.
    if (d != std::floor(d)) {
        raise_fmt(PyExc_TypeError, "{} of the {} must be a whole number of samples, not {!r}", key, record_name, v);
    }
    if (d < 0 || !whole_double(d)) raise_fmt(PyExc_ValueError, "{} of the {} is not a sample count: {!r}", key, record_name, v);
    return static_cast<long long>(d);
}

bool all_finite(py::handle values) {
    // A value that numpy cannot make into a float64 array raises here rather than returning false.
    const auto numbers = converted<double>(values);
    const double* p = numbers.data();
    for (py::ssize_t i = 0, n = numbers.size(); i < n; ++i) {
        if (!std::isfinite(p[i])) return false;
    }
    return true;
}

py::ssize_t index_value(py::handle value, const char* what) {
    PyObject* index = PyNumber_Index(value.ptr());
    if (!index) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_error();  // no memory, or __index__'s own error
        PyErr_Clear();
        raise_fmt(PyExc_TypeError, "{} must be an integer, not {}", what, Py_TYPE(value.ptr())->tp_name);
    }
    const Py_ssize_t n = PyLong_AsSsize_t(index);
    Py_DECREF(index);
    // -1 is also a legal result, so PyErr_Occurred tells it apart from an overflow, which
    // propagates as OverflowError.
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    return n;
}

py::ssize_t whole_count(py::handle value, const char* what) {
    py::ssize_t n;
    // For example, 3.0 gives 3, while 3.5, NaN or 1e16 give a ValueError; -2.0 passes whole_double
    // and is refused by the negative check below.
    if (PyFloat_Check(value.ptr())) {
        const double d = PyFloat_AS_DOUBLE(value.ptr());
        if (!whole_double(d)) raise_fmt(PyExc_ValueError, "{} must be a whole number, got {!r}", what, value);
        n = static_cast<py::ssize_t>(d);
    } else {
        n = index_value(value, what);
    }
    if (n < 0) raise_fmt(PyExc_ValueError, "{} must not be negative, got {}", what, n);
    return n;
}

bool has_shape(const py::array& a, const std::vector<py::ssize_t>& shape) {
    if (a.ndim() != static_cast<py::ssize_t>(shape.size())) return false;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        if (a.shape(static_cast<py::ssize_t>(k)) != shape[k]) return false;
    }
    return true;
}

ArrayFault array_fault(const py::array& a, const ArrayRule& rule) {
    if (rule.ndim >= 0 && a.ndim() != rule.ndim) return ArrayFault::shape;
    // A 0-d array counts as one column, so a min_columns above 1 refuses it.
    const py::ssize_t columns = a.ndim() > 0 ? a.shape(a.ndim() - 1) : 1;
    if (columns < rule.min_columns || columns > rule.max_columns) return ArrayFault::shape;
    // Shape comes first: a string array of the wrong shape is reported as a shape fault, which
    // numeric_array raises as ValueError.
    return !rule.kinds || holds_kind(a, rule.kinds) ? ArrayFault::none : ArrayFault::kind;
}

py::array vertex_rows(py::handle xyz) {
    // None is refused first, since numpy.asarray would make it a 0-d object array and report a
    // shape fault instead.
    if (xyz.is_none()) raise(PyExc_TypeError, "The point set has no vertexes");
    return numeric_array(xyz, vertex_row_rule,
                         {"The point set's vertexes must hold numbers, not {1.dtype}",
                          "The point set's vertexes must be rows of (X, Y, Z) numbers, not shape {1.shape}"});
}

}  // namespace korvo::bind
