// Collects what is written to the standard output during a test, at the level of the file
// descriptor, so that printf, puts and std::cout are all caught in the order they were written.
#pragma once

#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation::testing {

class CaptureStandardOutput {
public:
    CaptureStandardOutput() : fFile(std::tmpfile()), fSaved(-1) {
        flush();
        if (fFile) {
            fSaved = ::dup(STDOUT_FILENO);
            ::dup2(::fileno(fFile), STDOUT_FILENO);
        }
    }
    ~CaptureStandardOutput() {
        flush();
        if (fSaved >= 0) {
            ::dup2(fSaved, STDOUT_FILENO);
            ::close(fSaved);
        }
        if (fFile)
            std::fclose(fFile);
    }
    CaptureStandardOutput(const CaptureStandardOutput&) = delete;
    CaptureStandardOutput& operator=(const CaptureStandardOutput&) = delete;

    /// Everything written since the capture began, or since the last take().
    std::string take() {
        std::string out;
        if (!fFile)
            return out;
        flush();
        struct stat info {};
        if (::fstat(::fileno(fFile), &info) != 0)
            return out;
        out.resize(static_cast<size_t>(info.st_size));
        const ssize_t got = ::pread(::fileno(fFile), out.data(), out.size(), 0);
        out.resize(got > 0 ? static_cast<size_t>(got) : 0);
        out.erase(0, fTaken);
        fTaken += out.size();
        return out;
    }

private:
    static void flush() {
        std::cout.flush();
        std::fflush(stdout);
    }

    std::FILE* fFile;
    int fSaved;
    size_t fTaken = 0;
};

} // namespace foundation::testing
