// Early write-back of a file's dirty pages: the disk starts writing what a
// long save has handed to the file so far while the save goes on, so that
// the fsync of its commit finds most of it written. The fsync alone still
// makes the data durable. No Python here.
#pragma once

#include "file_id.hpp"

namespace korvo::storeio {

// Asks the kernel to start writing every dirty page of the file `file`,
// without waiting for the writes, through a descriptor the process already
// has open on it (SQLite's): the store never opens, duplicates or closes a
// descriptor of its file, since closing any one of them drops every POSIX
// lock the process holds on it. The descriptor is used, never closed; should
// it be closed and reused meanwhile, the hint reaches another open file,
// where starting write-back is harmless. False when no descriptor of the
// file is open or the kernel could not (a file system without it): the
// commit's fsync writes the pages then. Never throws.
bool start_writeback(FileId file) noexcept;

}  // namespace korvo::storeio
