// A file by its device and inode: what a path must still name, and what a
// descriptor of the process must have open, for the store's native helpers
// to touch it. No Python here.
#pragma once

#include <sys/types.h>

namespace korvo::storeio {

struct FileId {
    dev_t device;
    ino_t inode;
};

}  // namespace korvo::storeio
