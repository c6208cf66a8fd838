#include "writeback.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace korvo::storeio {

namespace {

// The descriptor named by an entry of /proc/self/fd, or -1.
int descriptor(const char* name) noexcept {
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(name, &end, 10);
    if (errno || end == name || *end || fd < 0 || fd > INT_MAX) return -1;
    return static_cast<int>(fd);
}

// An open descriptor of `file`, or -1. Only fstat: nothing is opened on the
// file (the listing's own descriptor is one of /proc).
int find_descriptor(FileId file) noexcept {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    const int own = dirfd(dir);
    int found = -1;
    while (const dirent* entry = readdir(dir)) {
        const int fd = descriptor(entry->d_name);
        struct stat st;
        if (fd < 0 || fd == own || fstat(fd, &st) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_dev == file.device && st.st_ino == file.inode) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

bool start_writeback(FileId file) noexcept {
    const int fd = find_descriptor(file);
    // offset 0 and length 0: the whole file, however far it has grown
    return fd >= 0 && sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}

}  // namespace korvo::storeio
