// Collects what the library writes to its error stream during a test.
#pragma once

#include "foundation/platform/standardError.h"

#include <cstdio>
#include <string>

namespace foundation::testing {

class CaptureErrorStream {
public:
    // Opens an anonymous temporary file and points the library's error stream at it for this
    // object's life.
    CaptureErrorStream() : fFile(std::tmpfile()) { foundation::platform::setErrorStream(fFile); }
    ~CaptureErrorStream() {
        // The stream is pointed away from the file before the file is closed.
        foundation::platform::setErrorStream(nullptr);
        if (fFile)
            std::fclose(fFile);
    }
    // A copy would close the same FILE a second time.
    CaptureErrorStream(const CaptureErrorStream&) = delete;
    CaptureErrorStream& operator=(const CaptureErrorStream&) = delete;

    /// Everything written so far.
    std::string text() const {
        std::string out;
        if (!fFile)
            return out;
        // Buffered writes must reach the file before ftell measures its length.
        std::fflush(fFile);
        long end = std::ftell(fFile);
        std::rewind(fFile);
        out.resize(static_cast<size_t>(end));
        size_t got = std::fread(out.data(), 1, out.size(), fFile);
        out.resize(got);
        // After reading, say, 12 bytes from offset 0, the position returns to the end so later
        // writes append after byte 12 instead of overwriting from the start.
        std::fseek(fFile, 0, SEEK_END);
        return out;
    }

private:
    std::FILE* fFile;
};

} // namespace foundation::testing
