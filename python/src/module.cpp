// The extension module foundation._foundation: one submodule per area of the library, re-exported
// by the pure-Python package foundation (foundation/iff.py, foundation/image.py ...).
#include "common.h"

#include <foundation/core/Treporter.h>

#include <cstring>
#include <filesystem>

namespace foundation::python {

namespace {

/// Keeps what the library reports; installed only while a call runs.
class CollectingReporter : public Treporter {
public:
    // fLog points at the vector of the MessageLog that creates this reporter.
    explicit CollectingReporter(std::vector<std::string>* log) : fLog(log) {}
    // Null messages are skipped and the title is ignored; every report is acknowledged.
    response reportErrorMsg(Tstring* message, Tstring*) override {
        if (message && ***message)
            fLog->push_back(**message);
        return kAcknowledged;
    }
    // Plain messages land in the same log as errors.
    response reportMsg(Tstring* message, Tstring* title) override {
        return reportErrorMsg(message, title);
    }

private:
    std::vector<std::string>* fLog;
};

} // namespace

// A function-local static, so all callers share one mutex that is created on first use.
std::mutex& libraryLock() {
    static std::mutex lock;
    return lock;
}

// Saves the global handler current at construction so that the destructor can put it back.
MessageLog::MessageLog() : fPrevious(theErrorHandler), fHandler(new TerrorHandler) {
    fHandler->setReporter(new CollectingReporter(&fMessages));
}

// Deletes this log's handler, then restores the theErrorHandler saved by the constructor.
MessageLog::~MessageLog() {
    delete fHandler;
    theErrorHandler = fPrevious;
}

// Joins the messages after what: "bad header" and "short read" give "what: bad header; short
// read"; with no messages the result is what alone.
std::string MessageLog::text(const std::string& what) const {
    std::string text = what;
    for (size_t i = 0; i < fMessages.size(); ++i)
        text += (i == 0 ? ": " : "; ") + fMessages[i];
    return text;
}

// str and bytes are used directly; any other object must have __fspath__, whose result is then
// taken the same way.
std::string pathArgument(const py::handle& path, const char* name) {
    py::object value = py::reinterpret_borrow<py::object>(path);
    if (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value)) {
        if (!py::hasattr(value, "__fspath__"))
            throw py::type_error(std::string(name) + " must be str, bytes or os.PathLike, not " +
                                 std::string(py::str(py::type::of(value).attr("__name__"))));
        value = value.attr("__fspath__")();
    }
    std::string text = py::isinstance<py::bytes>(value) ? std::string(py::bytes(value))
                                                        : std::string(py::str(value));
    // Names reach the library as C strings, where an embedded NUL would cut them short.
    if (text.find('\0') != std::string::npos)
        throw py::value_error(std::string(name) + " holds a NUL character");
    return text;
}

// Ints from INT32_MIN to UINT32_MAX are kept as 32-bit patterns, so 0xFFFFFFFF gives -1; bool is
// refused even though it is an int.
int32_t idArgument(const py::handle& id, const char* name) {
    if (py::isinstance<py::int_>(id) && !py::isinstance<py::bool_>(id)) {
        const long long value = id.cast<long long>();
        if (value < INT32_MIN || value > UINT32_MAX)
            throw py::value_error(std::string(name) + " does not fit 32 bits");
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }
    std::string text;
    if (py::isinstance<py::str>(id))
        text = id.cast<std::string>();
    else if (py::isinstance<py::bytes>(id))
        text = std::string(py::reinterpret_borrow<py::bytes>(id));
    else
        throw py::type_error(std::string(name) + " must be str, bytes or int");
    if (text.empty() || text.size() > 4)
        throw py::value_error(std::string(name) + " must have 1 to 4 characters, not " +
                              std::to_string(text.size()));
    // Short ids are padded with spaces and packed with the first character in the top byte, so
    // "RGB" becomes the bytes 'R', 'G', 'B', ' '.
    text.resize(4, ' ');
    uint32_t value = 0;
    for (const char c : text)
        value = (value << 8) | static_cast<unsigned char>(c);
    return static_cast<int32_t>(value);
}

// Reverses idArgument's packing, top byte first. Printable ASCII is kept, and every other byte,
// backslash included, is written as \xNN, so byte 0x0a becomes "\x0a".
std::string idText(int32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>(static_cast<uint32_t>(id) >> shift);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            static const char kHex[] = "0123456789abcdef";
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
    }
    return text;
}

} // namespace foundation::python

PYBIND11_MODULE(_foundation, module) {
    using namespace foundation::python;
    module.doc() = "Bindings of the foundation library (use the package foundation).";
    bindIff(module);
    // The other extension modules of the package (the sparse one) take the same lock.
    module.attr("_library_lock") = py::capsule(&libraryLock(), "foundation._library_lock");
    bindImage(module);
    bindGeometry(module);
    bindUnits(module);
    bindData(module);
    bindSettings(module);
    bindMovie(module);
}
