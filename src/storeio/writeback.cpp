#include "writeback.hpp"

#include <fcntl.h>

namespace korvo::storeio {

bool start_writeback(int fd) noexcept {
    // offset 0 and length 0: the whole file, however far it has grown
    return sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}

}  // namespace korvo::storeio
