// korvo_plugins._storeio: the project store's chunk reader and write-back
// hint for Python. A helper of the store stand-in (korvo_plugins/projectstore/: chunk_reader.py,
// chunk_writer.py), not one of the deliverables.
#include <pybind11/pybind11.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "bind/gil.hpp"
#include "chunk_reader.hpp"
#include "writeback.hpp"

namespace py = pybind11;

namespace korvo::storeio {

namespace {

// A non-negative integer of at most `max`: TypeError naming `what` unless an
// int, ValueError when out of [0, max].
std::uint64_t unsigned_value(py::handle value, std::uint64_t max, const char* what) {
    if (!PyLong_Check(value.ptr())) throw py::type_error(std::string(what) + " must be an int");
    const unsigned long long v = PyLong_AsUnsignedLongLong(value.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error(std::string(what) + " is out of range");
    }
    if (v > max) throw py::value_error(std::string(what) + " is out of range");
    return v;
}

// A rowid: any 64-bit integer.
sqlite3_int64 rowid_value(py::handle value) {
    if (!PyLong_Check(value.ptr())) throw py::type_error("rowid must be an int");
    const long long v = PyLong_AsLongLong(value.ptr());
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error("rowid is out of range");
    }
    return v;
}

std::vector<Chunk> chunk_plan(py::handle plan, std::size_t room) {
    std::vector<Chunk> chunks;
    for (py::handle item : plan) {
        py::tuple entry = py::reinterpret_borrow<py::object>(item);
        if (entry.size() != 4) throw py::value_error("a chunk is (rowid, offset, size, checksum or None)");
        Chunk c{};
        c.rowid = rowid_value(entry[0]);
        c.offset = unsigned_value(entry[1], room, "offset");
        c.size = unsigned_value(entry[2], room - c.offset, "size");  // ends inside the destination
        c.checked = !entry[3].is_none();
        if (c.checked) c.checksum = unsigned_value(entry[3], UINT64_MAX, "checksum");
        chunks.push_back(c);
    }
    return chunks;
}

// None: every chunk read (and matched its checksum); an int: the position
// in `plan` of the first chunk that does not match; a str: why the file
// cannot be read here (nothing is certain of `dst` then).
py::object read(py::bytes path, py::tuple file, py::buffer dst, py::iterable plan, unsigned threads,
                std::size_t piece) {
    if (file.size() != 2) throw py::value_error("file must be (device, inode)");
    const FileId id{static_cast<dev_t>(unsigned_value(file[0], UINT64_MAX, "device")),
                    static_cast<ino_t>(unsigned_value(file[1], UINT64_MAX, "inode"))};
    // Held until the end: the array cannot be resized or freed meanwhile.
    py::buffer_info out = dst.request(true);
    if (out.ndim != 1 || out.itemsize != 1 || (out.size > 1 && out.strides[0] != 1))
        throw py::value_error("dst must be a contiguous buffer of bytes");
    const std::vector<Chunk> chunks = chunk_plan(plan, static_cast<std::size_t>(out.size));
    const std::string name = path;
    auto* bytes = static_cast<unsigned char*>(out.ptr);
    const ReadResult r = bind::without_gil([&] { return read_chunks(name, id, bytes, chunks, threads, piece); });
    switch (r.status) {
        case ReadResult::Status::done:
            return py::none();
        case ReadResult::Status::mismatch:
            return py::int_(r.chunk);
        case ReadResult::Status::unavailable:
            break;
    }
    return py::str(r.why);
}

bool writeback(py::handle fd) {
    const auto number = static_cast<int>(unsigned_value(fd, INT_MAX, "fd"));
    return bind::without_gil([number] { return start_writeback(number); });
}

}  // namespace

}  // namespace korvo::storeio

PYBIND11_MODULE(_storeio, m) {
    m.doc() = "The project store's chunk reader and write-back hint (korvo_plugins.projectstore).";
    m.def("read_chunks", &korvo::storeio::read, py::arg("path"), py::arg("file"), py::arg("dst"), py::arg("plan"),
          py::arg("threads"), py::arg("piece"),
          "Read chunk rows of a store file straight into `dst` and check them.\n\n"
          "path: the file (bytes, absolute); file: its (device, inode), which the path must still name.\n"
          "dst: a writable contiguous buffer of bytes. plan: (rowid, offset, size, checksum or None) of each\n"
          "chunk, its bytes going to dst[offset:offset + size]. threads: at most this many, the calling one\n"
          "included, each on a read-only connection of its own in one read transaction; piece: bytes read\n"
          "and hashed (XXH3, 64 bits) at a time. The GIL is released meanwhile.\n\n"
          "Returns None when every chunk was read and matches its checksum, the position in `plan` of the\n"
          "first chunk that does not, or a str saying why the file cannot be read here (a lock another\n"
          "connection holds, a path that names another file now, ...): read it another way then.");
    m.def("start_writeback", &korvo::storeio::writeback, py::arg("fd"),
          "Ask the kernel to start writing the dirty pages of the file open as `fd` (an int), without\n"
          "waiting for them, so that a later fsync has less left to write. The descriptor is used, never\n"
          "closed: the store hands it one SQLite holds. The GIL is released meanwhile.\n\n"
          "Returns False when the kernel could not (a file system without it, a bad descriptor): a hint only.");
}
