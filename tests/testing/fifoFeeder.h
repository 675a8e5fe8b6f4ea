// A named pipe in a scratch directory, fed from another thread, for tests that read a stream
// of unknown length through a file name.
#pragma once

#include "tests/testing/tempDirectory.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace foundation::testing {

class FifoFeeder {
public:
    FifoFeeder() : fPath(fDirectory.file("pipe")) { fMade = mkfifo(fPath.c_str(), 0600) == 0; }
    ~FifoFeeder() { join(); }
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;

    /// Whether the pipe could be made.
    bool made() const { return fMade; }
    const std::string& path() const { return fPath; }
    /// Writes `bytes` into the pipe from another thread once a reader opens it, then closes it.
    void feed(const std::vector<unsigned char>& bytes) {
        join();
        fWriter = std::thread([this, bytes] {
            if (std::FILE* out = std::fopen(fPath.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), out);
                std::fclose(out);
            }
        });
    }
    void join() {
        if (fWriter.joinable())
            fWriter.join();
    }

private:
    TempDirectory fDirectory{"fifo"};
    std::string fPath;
    bool fMade = false;
    std::thread fWriter;
};

} // namespace foundation::testing
