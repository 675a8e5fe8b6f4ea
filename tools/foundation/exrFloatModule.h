// The table of functions the floating-point OpenEXR module (exrFloat.so) gives the tool. The
// module links OpenEXR, so the tool does not: it opens the module on first need and goes through
// this table, of C types only, behind the classes of exrFloat.h. Statuses are ExrStatus values;
// a failure's reason is written to `why` (at most `whySize` bytes, NUL included).
#pragma once

#include <cstddef>
#include <cstdint>

namespace foundation::tool {

/// Raised when the table changes: a module of another version is refused, not called.
constexpr uint32_t kExrFloatModuleVersion = 1;

struct ExrFloatModule {
    uint32_t version;
    int (*copyFloat)(const char* in, const char* out, char* why, size_t whySize);
    /// A reader of `path` in `*rows` (to be freed by closeRows, whatever the status).
    int (*openRows)(const char* path, void** rows, int32_t* width, int32_t* height,
                    size_t* channels, char* why, size_t whySize);
    /// 1 when row `y` was read into `row`, else 0.
    int (*readRow)(void* rows, int32_t y, float* row, char* why, size_t whySize);
    void (*closeRows)(void* rows);
    /// A writer in `*writer` (to be freed by freeWriter, whatever the result); 1 when created.
    int (*createWriter)(const char* path, const void* like, int32_t width, int32_t height,
                        void** writer, char* why, size_t whySize);
    int (*writeRow)(void* writer, const float* row, char* why, size_t whySize);
    int (*closeWriter)(void* writer, char* why, size_t whySize);
    /// Frees a writer; one not closed removes its file, which is not a whole image.
    void (*freeWriter)(void* writer);
};

} // namespace foundation::tool

/// The module's entry point: its table.
extern "C" {
using TfoundationExrFloatModule = const foundation::tool::ExrFloatModule* (*)();
}
