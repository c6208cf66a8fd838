#include "chunk_reader.hpp"

#include <sys/stat.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "kernels/parallel.hpp"

namespace korvo::storeio {

namespace {

bool names(const std::string& path, FileId file) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode;
}

// One read-only connection in one read transaction, ended when it goes.
class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        if (blob_) sqlite3_blob_close(blob_);
        if (db_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db_);
        }
    }

    // Empty, or why the file cannot be read here.
    std::string open(const std::string& path, FileId file) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return failure("cannot open the file");
        // BEGIN defers the shared lock to the first read: it takes it here
        // (no busy timeout: a writer waiting on the caller's lock blocks it)
        if (sqlite3_exec(db_, "BEGIN; SELECT 1 FROM chunks LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK)
            return failure("cannot begin a read");
        // The path named the file opened before and after SQLite's own test.
        int moved = 1;
        if (!names(path, file) || sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK ||
            moved || !names(path, file))
            return "the path names another file than the store's";
        return {};
    }

    // Empty, or why the chunk cannot be read; `matches` tells its checksum.
    std::string read(const Chunk& c, unsigned char* dst, std::size_t piece, bool& matches) {
        if (c.size > static_cast<std::size_t>(INT_MAX)) return "a chunk larger than blob I/O reads";
        const int rc = blob_ ? sqlite3_blob_reopen(blob_, c.rowid)
                             : sqlite3_blob_open(db_, "main", "chunks", "data", c.rowid, 0, &blob_);
        if (rc != SQLITE_OK) return failure("cannot open a chunk");
        if (static_cast<std::size_t>(sqlite3_blob_bytes(blob_)) != c.size) return "a chunk of another size";
        XXH3_state_t state;
        XXH3_64bits_reset(&state);
        for (std::size_t done = 0; done < c.size;) {
            const std::size_t n = std::min(piece, c.size - done);
            unsigned char* at = dst + c.offset + done;
            if (sqlite3_blob_read(blob_, at, static_cast<int>(n), static_cast<int>(done)) != SQLITE_OK)
                return failure("cannot read a chunk");
            if (c.checked) XXH3_64bits_update(&state, at, n);
            done += n;
        }
        matches = !c.checked || XXH3_64bits_digest(&state) == c.checksum;
        return {};
    }

private:
    std::string failure(const char* what) const {
        return std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "no memory");
    }

    sqlite3* db_ = nullptr;
    sqlite3_blob* blob_ = nullptr;
};

struct Work {
    Work(const std::string& path, FileId file, unsigned char* dst, const std::vector<Chunk>& chunks, std::size_t piece)
        : path(path),
          file(file),
          dst(dst),
          chunks(chunks),
          piece(std::max<std::size_t>(piece, 1)),
          limit(chunks.size()) {}

    const std::string& path;
    const FileId file;
    unsigned char* const dst;
    const std::vector<Chunk>& chunks;
    const std::size_t piece;

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> limit;  // chunks from here on are not read: one before failed its checksum
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::string why;  // of the first thread that gave up

    void give_up(const std::string& reason) {
        std::lock_guard<std::mutex> hold(lock);
        if (!stop.exchange(true)) why = reason;
    }

    void failed_checksum(std::size_t i) {
        std::size_t seen = limit.load();
        while (i < seen && !limit.compare_exchange_weak(seen, i)) {
        }
    }

    // One thread's share: chunks taken in turn until none is left. Chunks
    // are taken in order, so every chunk before the first failing one is
    // read and checked.
    void run() noexcept {
        try {
            // A thread that starts late finds nothing left: it opens no
            // connection, whose failure would give up a finished read.
            if (stop.load() || next.load() >= limit.load()) return;
            Reader reader;
            std::string why_not = reader.open(path, file);
            if (!why_not.empty()) return give_up(why_not);
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (stop.load() || i >= limit.load()) return;
                bool matches = true;
                why_not = reader.read(chunks[i], dst, piece, matches);
                if (!why_not.empty()) return give_up(why_not);
                if (!matches) failed_checksum(i);
            }
        } catch (...) {  // no memory for a message: give up all the same
            stop.store(true);
        }
    }
};

}  // namespace

ReadResult read_chunks(const std::string& path, FileId file, unsigned char* dst, const std::vector<Chunk>& chunks,
                       unsigned threads, std::size_t piece) noexcept {
    ReadResult result;
    Work work(path, file, dst, chunks, piece);
    // One share a thread (each with its connection): a refused helper's
    // share goes to the threads running, which find the chunks all taken.
    try {
        parallel::for_blocks(threads, std::max(1u, threads),
                             [&work](std::size_t, std::size_t, std::size_t) { work.run(); });
    } catch (...) {  // no memory to split the work: nothing was read here
        work.stop.store(true);
    }
    if (work.stop.load()) {
        result.status = ReadResult::Status::unavailable;
        try {
            result.why = work.why.empty() ? "no memory" : work.why;
        } catch (...) {
        }
    } else if (work.limit.load() < chunks.size()) {
        result.status = ReadResult::Status::mismatch;
        result.chunk = work.limit.load();
    }
    return result;
}

}  // namespace korvo::storeio
