/*
 * Stamps a record's component with LMT and LST read from the module's datetime.now; set_stamped
 * offsets LST by LMT_LST_DELTA around a single reading of the clock.
 */
#include "change_stamps.hpp"

#include <string>

#include "pyops.hpp"

namespace korvo::bind {

void init_stamped(const Globals& g, py::handle record, const char* key) {
    const std::string k(key);
    record[py::str(k)] = py::none();
    // These are two separate readings of the clock, so LMT may come out a little later than LST.
    record[py::str(k + "LST")] = g["datetime"].attr("now")();
    record[py::str(k + "LMT")] = g["datetime"].attr("now")();
}

void set_stamped(const Globals& g, py::handle record, const char* key, py::handle value, py::handle save) {
    const bool must_write = truth(save);
    py::object now = g["datetime"].attr("now")();
    py::object delta = g["LMT_LST_DELTA"];
    py::object saved = must_write ? now - delta : now + delta;
    const std::string k(key);
    record[py::str(k)] = value;
    record[py::str(k + "LMT")] = now;
    record[py::str(k + "LST")] = saved;
}

}  // namespace korvo::bind
