// The floating-point OpenEXR module's entry layer: the classes of exrFloat.h (exrFloat.cpp,
// compiled in here with OpenEXR) behind the table of C functions the tool calls. No exception
// crosses the table: the classes catch OpenEXR's, and the few allocations here are caught too.
#include "tools/foundation/exrFloat.h"
#include "tools/foundation/exrFloatModule.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace foundation::tool {
namespace {

// Copies `text` into the caller's buffer; snprintf cuts it to whySize - 1 characters and always
// ends it with a terminator. A null buffer or a zero size writes nothing.
void tell(const std::string& text, char* why, size_t whySize) {
    if (why && whySize > 0)
        std::snprintf(why, whySize, "%s", text.c_str());
}

// Gives back the ExrStatus as an int and passes the reason on even when it is empty. An exception
// thrown on the way is reported as kExrReadFailed, with its what() text as the reason.
int copyFloat(const char* in, const char* out, char* why, size_t whySize) {
    try {
        std::string reason;
        const ExrStatus status = exrCopyFloat(in, out, reason);
        tell(reason, why, whySize);
        return int(status);
    } catch (const std::exception& e) {
        tell(e.what(), why, whySize);
        return int(ExrStatus::kExrReadFailed);
    }
}

// The handle is set to null first, so an exception leaves it null. The reader and its dimensions
// are handed over whatever `open` returned, so a non-null handle needs closeRows even when the
// status is a failure.
int openRows(const char* path, void** rows, int32_t* width, int32_t* height, size_t* channels,
             char* why, size_t whySize) {
    *rows = nullptr;
    try {
        auto reader = std::make_unique<ExrFloatRows>();
        std::string reason;
        const ExrStatus status = reader->open(path, reason);
        tell(reason, why, whySize);
        *width = reader->width;
        *height = reader->height;
        *channels = reader->channels;
        *rows = reader.release();
        return int(status);
    } catch (const std::exception& e) {
        tell(e.what(), why, whySize);
        return int(ExrStatus::kExrReadFailed);
    }
}

// Does nothing of its own to catch exceptions: it leans on the reader's read, which catches
// OpenEXR's.
int readRow(void* rows, int32_t y, float* row, char* why, size_t whySize) {
    std::string reason;
    if (static_cast<ExrFloatRows*>(rows)->read(y, row, reason))
        return 1;
    tell(reason, why, whySize);
    return 0;
}

void closeRows(void* rows) {
    delete static_cast<ExrFloatRows*>(rows);
}

// `like` must be a handle from openRows. The writer is handed over even when create fails, so any
// non-null handle needs freeWriter.
int createWriter(const char* path, const void* like, int32_t width, int32_t height, void** writer,
                 char* why, size_t whySize) {
    *writer = nullptr;
    try {
        auto made = std::make_unique<ExrFloatWriter>();
        std::string reason;
        const bool created =
            made->create(path, *static_cast<const ExrFloatRows*>(like), width, height, reason);
        *writer = made.release();
        if (created)
            return 1;
        tell(reason, why, whySize);
        return 0;
    } catch (const std::exception& e) {
        tell(e.what(), why, whySize);
        return 0;
    }
}

int writeRow(void* writer, const float* row, char* why, size_t whySize) {
    std::string reason;
    if (static_cast<ExrFloatWriter*>(writer)->write(row, reason))
        return 1;
    tell(reason, why, whySize);
    return 0;
}

// Finishes the file but does not free the writer: freeWriter still follows.
int closeWriter(void* writer, char* why, size_t whySize) {
    std::string reason;
    if (static_cast<ExrFloatWriter*>(writer)->close(reason))
        return 1;
    tell(reason, why, whySize);
    return 0;
}

void freeWriter(void* writer) {
    delete static_cast<ExrFloatWriter*>(writer);
}

// The version comes first, then the functions in the order the ExrFloatModule fields are declared.
constexpr ExrFloatModule kTable = {
    kExrFloatModuleVersion, copyFloat, openRows,    readRow,   closeRows,
    createWriter,           writeRow,  closeWriter, freeWriter};

} // namespace
} // namespace foundation::tool

// C linkage and default visibility let the tool find this by name. The table has static storage,
// so the pointer stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const foundation::tool::ExrFloatModule*
foundationExrFloatModule() {
    return &foundation::tool::kTable;
}
