// The project store's chunk reader: chunk rows of a store file read straight
// into their place in a caller's buffer through SQLite's incremental blob
// I/O (which reads a large blob's overflow pages into the buffer itself),
// each piece hashed (XXH3, 64 bits) while it is still in the CPU cache.
// No Python here.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvo::storeio {

struct Chunk {
    sqlite3_int64 rowid;     // of its row in the table "chunks"
    std::size_t offset;      // where its bytes go in the destination
    std::size_t size;        // bytes it holds
    bool checked;            // whether `checksum` is given
    std::uint64_t checksum;  // XXH3 (64 bits) of its bytes
};

struct FileId {
    dev_t device;
    ino_t inode;
};

struct ReadResult {
    enum class Status { done, mismatch, unavailable };
    Status status = Status::done;
    std::size_t chunk = 0;  // mismatch: the first chunk (position in the list) whose bytes fail their checksum
    std::string why;        // unavailable: what kept the reader from reading
};

// Reads `chunks` of the store file `path` into `dst` (which holds every
// offset + size), `piece` bytes at a time, on up to `threads` threads, the
// calling one included. Each opens its own read-only connection and reads
// in one read transaction, after checking that `path` names the file `file`
// (device and inode) and that this connection has it open. A lock held by
// another connection, a missing row or a size that differs makes it give up
// (unavailable) rather than wait or guess; so does lack of memory. A thread
// that cannot start leaves its share to the others, and one that finds no
// chunk left opens no connection. Never throws.
ReadResult read_chunks(const std::string& path, FileId file, unsigned char* dst, const std::vector<Chunk>& chunks,
                       unsigned threads, std::size_t piece) noexcept;

}  // namespace korvo::storeio
