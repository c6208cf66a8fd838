// Change tracking of a data object's components (vertexes, texts, depth
// grid): a component `key` in a record comes with `<key>LMT`, the time it was
// last modified, and `<key>LST`, the time it was last saved. A component set
// with save=True must still be written (LST before LMT); with save=False it
// is up to date (LST after LMT). The clock is the module's `datetime` and the
// margin its `LMT_LST_DELTA`.
#pragma once

#include "globals.hpp"

namespace korvo::bind {

// A new object's empty component: record[key] = None, then LST and LMT each
// stamped with the time of creation (LST first).
void init_stamped(const Globals& g, py::handle record, const char* key);

// record[key] = value with LMT now and LST now -/+ LMT_LST_DELTA as `save`
// says. `save`, the clock and the margin are read before anything is
// written, so a failure leaves the record as it was.
void set_stamped(const Globals& g, py::handle record, const char* key, py::handle value, py::handle save);

}  // namespace korvo::bind
