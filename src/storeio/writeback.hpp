// Early write-back of a file's dirty pages: the disk starts writing what a
// long save has handed to the file so far while the save goes on, so that
// the fsync of its commit finds most of it written. The fsync alone still
// makes the data durable. No Python here.
#pragma once

namespace korvo::storeio {

// Asks the kernel to start writing every dirty page of the file `fd` has
// open, without waiting for the writes. `fd` is used, never closed (that
// would drop SQLite's locks on the file). False when it could not (a file
// system without it, a bad descriptor): the commit's fsync writes them then.
// Never throws.
bool start_writeback(int fd) noexcept;

}  // namespace korvo::storeio
