// foundation.iff: chunk files from Python. A walk is one C++ loop over CKbgnget/CKbgnrgroup that
// hands Python one small record per chunk (identifier, group type, offset, size word, depth and
// the data as bytes), so that a walk costs a Python object per chunk and nothing per byte; tree()
// builds the nested dicts of the tool's `iff tree --json` in the same loop. Failures raise
// foundation.iff.Error with the chunk library's code and message.
#include "common.h"

#include <foundation/iff/chunkFile.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

namespace foundation::python {

namespace {

/// A failure of the chunk library, raised as foundation.iff.Error.
struct IffFailure {
    // The chunk library's error code; the exception translator turns it into a message through
    // CKstrerror.
    int code;
    std::string path;
    // The position in the file where the failure was met, or -1 when none applies, in which case
    // the exception carries None.
    int64_t offset;
};

/// One node of a walk: a group (with its type) or an ordinary chunk (with its data).
struct Chunk {
    int32_t id = 0;
    // Set only for groups: its presence is what tells a group from an ordinary chunk in every
    // binding below.
    std::optional<int32_t> type;
    int64_t offset = 0;
    // Kept unsigned so that a size word marked unknown is stored as read.
    uint32_t sizeWord = 0;
    int depth = 0;
    // The data of an ordinary chunk read with data; left empty for groups and data-less walks,
    // which the data property reports as None.
    py::object data;
    // A size word with its top bit set counts as unknown: a word read as -1 is 0xFFFFFFFF and
    // gives None.
    bool knownSize() const { return sizeWord < 0x80000000u; }
};

py::object sizeObject(const Chunk& chunk) {
    return chunk.knownSize() ? py::object(py::int_(chunk.sizeWord)) : py::object(py::none());
}

/// An open chunk file. Reading walks it depth first; writing nests groups and chunks.
class IffFile {
public:
    IffFile(std::string path, std::string mode, bool allowCommands)
        : fPath(std::move(path)), fMode(std::move(mode)) {
        // Only the four listed modes are accepted; anything else raises ValueError before any file
        // is opened.
        if (fMode != "r" && fMode != "w" && fMode != "r+" && fMode != "w+")
            throw py::value_error("mode must be \"r\", \"w\", \"r+\" or \"w+\", not \"" + fMode +
                                  "\"");
        int code = 0;
        {
            Unlocked unlocked;
            // Names that run a command (pipes, hosts, compression filters) are refused unless
            // asked for: a script opening a name it was handed must not start a program.
            const int before = CKrefusecommands(allowCommands ? 0 : 1);
            fFile = CKopen(fPath.c_str(), fMode.c_str());
            // ckerrno is read right after CKopen, before the setting is restored, so the code
            // reported is the open's own.
            code = ckerrno;
            CKrefusecommands(before);
        }
        if (!fFile)
            throw IffFailure{code, fPath, -1};
    }
    // The destructor closes an open file but ignores the result; call close to see a failure.
    ~IffFile() {
        if (fFile) {
            Unlocked unlocked;
            CKclose(fFile);
        }
    }
    IffFile(const IffFile&) = delete;
    IffFile& operator=(const IffFile&) = delete;

    void close() {
        if (!fFile)
            return;
        int result = 0;
        int code = 0;
        {
            Unlocked unlocked;
            result = CKclose(fFile);
            code = ckerrno;
        }
        // fFile is cleared before any error is raised, so a failed close is not retried by a later
        // close or by the destructor.
        fFile = nullptr;
        if (result != 0)
            throw IffFailure{code, fPath, -1};
    }
    bool closed() const { return fFile == nullptr; }
    const std::string& path() const { return fPath; }
    const std::string& mode() const { return fMode; }

    /// The next node of the walk, or nothing at the end of the file.
    std::optional<Chunk> next(bool withData) {
        // The walk state fDepth and fFinished is shared with __next__, walk, tree and table, so
        // mixing them continues one and the same walk.
        CKfile* file = open();
        // Taken with the GIL held: it is cheap, and no holder of the lock waits for the GIL.
        std::lock_guard<std::mutex> lock(libraryLock());
        // Once the end is reached, every later call returns nothing at once without touching the
        // file.
        if (fFinished)
            return std::nullopt;
        for (;;) {
            int32_t size = 0;
            Chunk chunk;
            const int got = CKbgnget(file, &chunk.id, &size);
            // A result of 1 ends the current level: at depth 0 the file is done, otherwise the
            // enclosing group is left and the loop reads the next header of the outer level.
            if (got == 1) {
                if (fDepth == 0) {
                    fFinished = true;
                    return std::nullopt;
                }
                if (CKendrgroup(file) != 0)
                    fail();
                --fDepth;
                continue;
            }
            // 0 and 31 are the only results taken as a header; anything else raises with that
            // code.
            if (got != 0 && got != 31)
                fail(got);
            chunk.sizeWord = static_cast<uint32_t>(size);
            chunk.depth = fDepth;
            // The read position is past the header, so its offset is found by stepping back 12
            // bytes after a result of 31 and 8 otherwise: a chunk whose data begin at 20 has its
            // header at 12.
            chunk.offset = CKtell(file) - (got == 31 ? 12 : 8);
            // A result of 31 is entered as a group with CKbgnrgroup, which also yields its type;
            // the group is returned without data, and fDepth grows so its members report one level
            // deeper.
            if (got == 31) {
                int32_t id = 0;
                int32_t type = 0;
                if (const int entered = CKbgnrgroup(file, &id, &type); entered != 0)
                    fail(entered);
                chunk.type = type;
                ++fDepth;
                return chunk;
            }
            // Data are read only when asked for; CKendget then moves past the chunk either way, so
            // skipping the data still leaves the walk at the next header.
            if (withData)
                chunk.data = readData(file, chunk);
            if (const int ended = CKendget(file); ended != 0)
                fail(ended);
            return chunk;
        }
    }

    /// The whole file as nested dicts (keys id, type, offset, size, chunks).
    py::list tree() {
        py::list top;
        // open holds the child list of each group enclosing the next node, the top-level list
        // first; copies of a py::list refer to the same Python list, so appending through the
        // stack fills dicts already placed in the tree.
        std::vector<py::list> open{top};
        while (std::optional<Chunk> chunk = next(false)) {
            // A node's depth says how many lists to keep: a node at depth 0 pops back to [top], a
            // node at depth 1 to the list of its group.
            while (static_cast<int>(open.size()) > chunk->depth + 1)
                open.pop_back();
            py::dict node;
            node["id"] = idText(chunk->id);
            if (chunk->type)
                node["type"] = idText(*chunk->type);
            node["offset"] = chunk->offset;
            node["size"] = sizeObject(*chunk);
            // A group gets an empty chunks list, pushed as the target for its members; an ordinary
            // chunk has no chunks key.
            if (chunk->type) {
                py::list children;
                node["chunks"] = children;
                open.back().append(node);
                open.push_back(children);
            } else {
                open.back().append(node);
            }
        }
        return top;
    }

    /// The whole walk as columns: one record per node (see the binding's docstring) and, with
    /// `withData`, the data of every ordinary chunk one after another in one bytes object. One
    /// C++ loop and two Python objects, whatever the number of chunks.
    py::object table(bool withData) {
        // Laid out to match the NumPy dtype built below: four-byte id and type, 4 bytes of depth,
        // 4 of padding, then four 8-byte integers.
        struct Record {
            char id[4];
            char type[4];
            int32_t depth;
            int64_t offset;
            int64_t size;
            int64_t dataStart;
            int64_t dataEnd;
        };
        // On the heap, so that the array can take the records over without copying them.
        auto records = std::make_unique<std::vector<Record>>();
        // Every node takes at least 8 bytes of the file: a plain file's size bounds the count, and
        // reserving for it spares the copies of a growing vector (pages never written are never
        // touched). Other names (pipes, memory) grow as they go.
        std::error_code error;
        // file_size fails for names that are not plain files, and the error switches the
        // reservation to a fixed 4096 records.
        const uintmax_t bytes = std::filesystem::file_size(fPath, error);
        // A 1000-byte file reserves 1000 / 8 + 1 = 126 records; the cap of 1 << 26 keeps a huge
        // file from reserving more than 67,108,864.
        records->reserve(error ? 4096
                               : static_cast<size_t>(std::min<uintmax_t>(bytes / 8 + 1, 1u << 26)));
        std::string blob;
        {
            CKfile* file = open();
            Unlocked unlocked;
            // The loop builds only C++ records and the blob; no Python object is made until the
            // walk has ended.
            std::vector<char> buffer;
            for (;;) {
                int32_t size = 0, id = 0;
                // Same stepping as next, advancing the same walk state, so table after some
                // __next__ calls covers only the rest of the file.
                const int got = CKbgnget(file, &id, &size);
                if (got == 1) {
                    if (fDepth == 0)
                        break;
                    if (CKendrgroup(file) != 0)
                        fail();
                    --fDepth;
                    continue;
                }
                if (got != 0 && got != 31)
                    fail(got);
                Record r{};
                putId(r.id, id);
                r.depth = fDepth;
                r.offset = CKtell(file) - (got == 31 ? 12 : 8);
                // The size becomes -1 when the word's top bit is set, as in Chunk::knownSize, and
                // its unsigned value otherwise.
                r.size =
                    static_cast<uint32_t>(size) < 0x80000000u ? static_cast<uint32_t>(size) : -1;
                r.dataStart = r.dataEnd = -1;
                if (got == 31) {
                    int32_t type = 0;
                    if (const int entered = CKbgnrgroup(file, &id, &type); entered != 0)
                        fail(entered);
                    putId(r.type, type);
                    ++fDepth;
                } else {
                    if (withData) {
                        // The chunk's data are appended to blob and their bounds recorded: chunks
                        // of 10 and 6 bytes get [0, 10) and [10, 16).
                        r.dataStart = static_cast<int64_t>(blob.size());
                        readInto(file, r.size, buffer, blob);
                        r.dataEnd = static_cast<int64_t>(blob.size());
                    }
                    if (const int ended = CKendget(file); ended != 0)
                        fail(ended);
                }
                records->push_back(r);
            }
            // The table consumes the walk: later calls to next return nothing.
            fFinished = true;
        }
        const py::module_ numpy = py::module_::import("numpy");
        py::list fields;
        // One (name, format) pair per record field, in the record's order; S4 holds the four
        // identifier bytes, and <i4 and <i8 are little-endian integers.
        for (const auto& [name, format] : {std::pair{"id", "S4"},
                                           {"type", "S4"},
                                           {"depth", "<i4"},
                                           {"offset", "<i8"},
                                           {"size", "<i8"},
                                           {"data_start", "<i8"},
                                           {"data_end", "<i8"}})
            fields.append(py::make_tuple(name, format));
        // Aligned as the C++ record is (4 bytes of padding after depth).
        const py::object dtype = numpy.attr("dtype")(fields, py::arg("align") = true);
        // align=True pads the dtype as a C compiler would; the check confirms the item size and
        // that offset sits after the padding, raising rather than handing NumPy misread records.
        if (dtype.attr("itemsize").cast<size_t>() != sizeof(Record) ||
            dtype.attr("fields")["offset"][py::int_(1)].cast<size_t>() != offsetof(Record, offset))
            throw std::logic_error("the chunk record does not match its NumPy dtype");
        // 4 + 4 + 4 + 4 of padding + 4 × 8 = 48 bytes.
        static_assert(sizeof(Record) == 48, "the record matches the NumPy dtype");
        const auto count = static_cast<py::ssize_t>(records->size());
        Record* first = records->data();
        // The capsule deletes the vector when NumPy drops the array, so the records live exactly
        // as long as the array that points into them.
        const py::capsule owner(
            records.get(), [](void* vector) { delete static_cast<std::vector<Record>*>(vector); });
        // Ownership is released only after the capsule exists, so if making the capsule throws,
        // the unique_ptr still frees the vector.
        records.release();
        // The array points at the vector's storage with a stride of one record; the pointer was
        // taken before release and stays valid because the vector is never resized again.
        py::array array(py::reinterpret_borrow<py::dtype>(dtype), std::vector<py::ssize_t>{count},
                        std::vector<py::ssize_t>{static_cast<py::ssize_t>(sizeof(Record))}, first,
                        owner);
        if (!withData)
            return array;
        // With data, the blob is copied once into a bytes object that the records index with
        // data_start and data_end.
        return py::make_tuple(array, py::bytes(blob));
    }

    void writeChunk(int32_t id, const py::buffer& data) {
        CKfile* file = open();
        const py::buffer_info info = data.request();
        // Data are written straight from the buffer's memory, so a strided view such as every
        // other element of an array is refused.
        if (!isContiguous(info))
            throw py::value_error("data must be a contiguous buffer");
        // Elements times item size: a 3-element int32 array is 12 bytes.
        const int64_t bytes = info.size * info.itemsize;
        // The size travels as int32_t, so anything above INT32_MAX - 16 is refused before any byte
        // is written.
        if (bytes > INT32_MAX - 16)
            throw py::value_error("a chunk holds less than 2 GiB");
        int code = 0;
        {
            Unlocked unlocked;
            // Each step runs only if the one before succeeded, and an empty buffer skips CKput;
            // the first nonzero code is raised after the block.
            code = CKbgnput(file, id, static_cast<int32_t>(bytes));
            if (code == 0 && bytes > 0)
                code = CKput(file, info.ptr, static_cast<int32_t>(bytes));
            if (code == 0)
                code = CKendput(file);
        }
        if (code != 0)
            throw IffFailure{code, fPath, -1};
    }
    void beginGroup(int32_t id, int32_t type) {
        CKfile* file = open();
        std::lock_guard<std::mutex> lock(libraryLock());
        if (const int code = CKbgngroup(file, id, type); code != 0)
            throw IffFailure{code, fPath, -1};
        // The depth grows only after CKbgngroup succeeds, so endGroup can tell whether a group is
        // open.
        ++fDepth;
    }
    void endGroup() {
        CKfile* file = open();
        // Ending with no group open raises ValueError without calling the library; fDepth drops
        // only after CKendgroup succeeds.
        if (fDepth == 0)
            throw py::value_error("no group is open");
        std::lock_guard<std::mutex> lock(libraryLock());
        if (const int code = CKendgroup(file); code != 0)
            throw IffFailure{code, fPath, -1};
        --fDepth;
    }

private:
    CKfile* open() const {
        // Every operation goes through here, so one on a closed file raises ValueError rather than
        // using a null handle.
        if (!fFile)
            throw py::value_error("I/O operation on a closed IFF file");
        return fFile;
    }
    [[noreturn]] void fail(int code = -1) const {
        // Without an explicit code the library's ckerrno is reported; the offset is the position
        // at which the walk stopped.
        throw IffFailure{code < 0 ? ckerrno : code, fPath, CKtell(fFile)};
    }
    static void putId(char* out, int32_t id) {
        const auto value = static_cast<uint32_t>(id);
        // Writes the identifier's bytes most significant first, the same order decode uses for tag
        // text.
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>(value >> (24 - 8 * i));
    }
    /// Appends a chunk's data to `blob`: its size when known, else up to its end marker.
    void readInto(CKfile* file, int64_t size, std::vector<char>& buffer, std::string& blob) {
        // A known size is read straight into the blob's new tail; a zero size appends nothing and
        // skips the read.
        if (size >= 0) {
            const size_t at = blob.size();
            blob.resize(at + static_cast<size_t>(size));
            if (size > 0 && CKget(file, blob.data() + at, static_cast<int32_t>(size)) !=
                                static_cast<int32_t>(size))
                fail();
            return;
        }
        // An unknown size is read in 64 KiB pieces until a read returns fewer bytes than asked;
        // that short read ends the data unless ckerrno holds a code other than 0 or 13.
        buffer.resize(65536);
        for (;;) {
            const int32_t got = CKget(file, buffer.data(), static_cast<int32_t>(buffer.size()));
            if (got > 0)
                blob.append(buffer.data(), static_cast<size_t>(got));
            if (got < static_cast<int32_t>(buffer.size())) {
                if (ckerrno != 13 && ckerrno != 0)
                    fail();
                return;
            }
        }
    }
    static bool isContiguous(const py::buffer_info& info) {
        py::ssize_t expected = info.itemsize;
        // Walks the dimensions from the last, where each stride must equal the bytes of one step:
        // shape (2, 3) of 1-byte items needs strides (3, 1); a dimension of length 1 may have any
        // stride, as it is never stepped along.
        for (size_t i = info.ndim; i-- > 0;) {
            if (info.shape[i] != 1 && info.strides[i] != expected)
                return false;
            expected *= info.shape[i];
        }
        return true;
    }
    py::object readData(CKfile* file, const Chunk& chunk) {
        if (chunk.knownSize()) {
            // Read straight into the bytes object's own storage.
            PyObject* bytes = PyBytes_FromStringAndSize(nullptr, chunk.sizeWord);
            if (!bytes)
                throw py::error_already_set();
            // Owned from here on, so if the read fails and raises, the bytes object is released.
            py::object owned = py::reinterpret_steal<py::object>(bytes);
            const int32_t want = static_cast<int32_t>(chunk.sizeWord);
            if (want > 0 && CKget(file, PyBytes_AS_STRING(bytes), want) != want)
                fail();
            return owned;
        }
        // Data of unknown length end at their marker: read them in pieces.
        std::string data;
        // Pieces are appended to a string and copied into bytes once at the end.
        char piece[65536];
        for (;;) {
            const int32_t got = CKget(file, piece, sizeof piece);
            if (got > 0)
                data.append(piece, static_cast<size_t>(got));
            if (got < static_cast<int32_t>(sizeof piece)) {
                if (ckerrno != 13 && ckerrno != 0)
                    fail();
                break;
            }
        }
        return py::bytes(data);
    }

    std::string fPath;
    std::string fMode;
    CKfile* fFile = nullptr;
    int fDepth = 0;
    bool fFinished = false;
};

/// The identifier of the group kind at an alignment: FORM, FOR4, FOR8 and so on.
int32_t groupId(const std::string& kind, int alignment) {
    // Each kind has three identifiers, for alignments 2, 4 and 8 in that order.
    static const struct {
        const char* kind;
        const char* ids[3];
    } kKinds[] = {{"FORM", {"FORM", "FOR4", "FOR8"}},
                  {"LIST", {"LIST", "LIS4", "LIS8"}},
                  {"CAT", {"CAT ", "CAT4", "CAT8"}},
                  {"PROP", {"PROP", "PRO4", "PRO8"}}};
    // Alignment picks the column: 2, 4 and 8 give 0, 1 and 2; any other value raises ValueError.
    const int index = alignment == 2 ? 0 : alignment == 4 ? 1 : alignment == 8 ? 2 : -1;
    if (index < 0)
        throw py::value_error("alignment must be 2, 4 or 8, not " + std::to_string(alignment));
    // Trailing spaces are trimmed, so "CAT" and "CAT " both match; ("LIST", 4) gives LIS4.
    std::string trimmed = kind;
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.pop_back();
    for (const auto& entry : kKinds)
        if (trimmed == entry.kind)
            return idArgument(py::str(entry.ids[index]), "kind");
    throw py::value_error("kind must be FORM, LIST, CAT or PROP, not \"" + kind + "\"");
}

} // namespace

void bindIff(py::module_& parent) {
    py::module_ m = parent.def_submodule("iff", "Chunk files");

    // Only IffFailure is handled here; any other exception leaves this function and goes on to
    // pybind11's remaining translators.
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer)
                std::rethrow_exception(pointer);
        } catch (const IffFailure& failure) {
            // The Error class is looked up in the Python module at each failure, so the raised
            // exception is of the class the module exports.
            const py::object error = py::module_::import("foundation.iff").attr("Error");
            std::string message = CKstrerror(failure.code);
            const char* detail = CKerrordetail();
            const py::object offset =
                failure.offset >= 0 ? py::object(py::int_(failure.offset)) : py::none();
            // Error gets the code, its message, the path, the offset or None, and the library's
            // detail text or None when it has none.
            const py::object instance =
                error(failure.code, message, failure.path, offset,
                      detail && *detail ? py::object(py::str(detail)) : py::none());
            PyErr_SetObject(error.ptr(), instance.ptr());
        }
    });

    py::class_<Chunk>(m, "Chunk", "A group or an ordinary chunk met in a walk.")
        .def_property_readonly("id", [](const Chunk& c) { return idText(c.id); })
        .def_property_readonly(
            "type",
            [](const Chunk& c) -> py::object {
                return c.type ? py::object(py::str(idText(*c.type))) : py::none();
            },
            "The group's type; None for an ordinary chunk.")
        .def_readonly("offset", &Chunk::offset, "Offset of the chunk's header in the file.")
        .def_property_readonly("size", &sizeObject,
                               "The size word; None when the size is marked unknown.")
        .def_readonly("depth", &Chunk::depth, "0 for a top-level chunk.")
        .def_property_readonly("is_group", [](const Chunk& c) { return c.type.has_value(); })
        .def_property_readonly(
            "data", [](const Chunk& c) -> py::object { return c.data ? c.data : py::none(); },
            "The data as bytes; None for a group (and in walk(data=False)).")
        .def("__repr__", [](const Chunk& c) {
            std::string text = "<Chunk " + idText(c.id);
            if (c.type)
                text += " " + idText(*c.type);
            text += " offset=" + std::to_string(c.offset) +
                    " size=" + (c.knownSize() ? std::to_string(c.sizeWord) : "None") + ">";
            return text;
        });

    py::class_<IffFile>(m, "File", "An open chunk file (see foundation.iff.open).")
        .def(py::init([](const py::object& path, const std::string& mode, bool allowCommands) {
                 return new IffFile(pathArgument(path), mode, allowCommands);
             }),
             py::arg("path"), py::arg("mode") = "r", py::arg("allow_commands") = false)
        .def_property_readonly("path", &IffFile::path)
        .def_property_readonly("mode", &IffFile::mode)
        .def_property_readonly("closed", &IffFile::closed)
        .def("close", &IffFile::close)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](IffFile& file, const py::args&) { file.close(); })
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__",
             [](IffFile& file) {
                 // Each step of iteration reads the next node with its data; the shared walk state
                 // makes a finished file keep raising StopIteration.
                 std::optional<Chunk> chunk = file.next(true);
                 if (!chunk)
                     throw py::stop_iteration();
                 return std::move(*chunk);
             })
        .def(
            "walk",
            [](IffFile& file, bool data) {
                // The whole walk in one call: a list of every node.
                py::list nodes;
                // walk continues from wherever the shared walk state stands, so after some
                // __next__ calls it returns only the rest.
                while (std::optional<Chunk> chunk = file.next(data))
                    nodes.append(py::cast(std::move(*chunk)));
                return nodes;
            },
            py::arg("data") = true, "Every group and chunk, depth first, as a list.")
        .def("table", &IffFile::table, py::arg("data") = false,
             "Every group and chunk, depth first, as one NumPy structured array with the fields "
             "id and type (4 bytes; type empty for an ordinary chunk), depth, offset (of the "
             "header), size (-1 when marked unknown), data_start and data_end (-1 for groups, "
             "and without data). With data=True, a pair (array, bytes): the data of chunk i are "
             "blob[data_start:data_end].")
        .def("tree", &IffFile::tree,
             "The groups and chunks as nested dicts with the keys of `foundation iff tree "
             "--json`.")
        .def(
            "write_chunk",
            [](IffFile& file, const py::object& id, const py::object& data) {
                const int32_t identifier = idArgument(id, "id");
                // Checked here so that non-buffer data raise TypeError with this message.
                if (!PyObject_CheckBuffer(data.ptr()))
                    throw py::type_error("data must be bytes-like");
                file.writeChunk(identifier, py::reinterpret_borrow<py::buffer>(data));
            },
            py::arg("id"), py::arg("data"))
        .def(
            "begin_group",
            [](IffFile& file, const py::object& type, const std::string& kind, int alignment) {
                const int32_t typeId = idArgument(type, "type");
                // The group identifier comes from kind and alignment and the type from type; each
                // begin_group needs a matching end_group, which fails when no group is open.
                file.beginGroup(groupId(kind, alignment), typeId);
            },
            py::arg("type"), py::arg("kind") = "FORM", py::arg("alignment") = 2)
        .def("end_group", &IffFile::endGroup);
}

} // namespace foundation::python
