// A scratch directory under the system's temporary directory, removed with everything in it when
// the test ends, so that tests that write files never touch the source tree or each other.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace foundation::testing {

class TempDirectory {
public:
    explicit TempDirectory(const std::string& label)
        : TempDirectory(label, std::filesystem::temp_directory_path()) {}
    /// A scratch directory under `base` instead (for example a memory file system).
    TempDirectory(const std::string& label, const std::filesystem::path& base) {
        namespace fs = std::filesystem;
        // The clock only makes the name unique among runs that may share the machine.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (unsigned attempt = 0;; ++attempt) {
            fPath = base / ("foundation-" + label + "-" + std::to_string(stamp) + "-" +
                            std::to_string(attempt));
            if (fs::create_directory(fPath))
                break;
        }
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(fPath, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return fPath; }
    /// The path of `name` inside the directory.
    std::string file(const std::string& name) const { return (fPath / name).string(); }

    /// The whole contents of a file, or "<missing>" when it cannot be read.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    /// Writes `text` to `path`, replacing it.
    static void write(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    std::filesystem::path fPath;
};

/// Makes `directory` the current directory while in scope.
class ChangeDirectory {
public:
    explicit ChangeDirectory(const std::filesystem::path& directory)
        : fSaved(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~ChangeDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(fSaved, ignored);
    }
    ChangeDirectory(const ChangeDirectory&) = delete;
    ChangeDirectory& operator=(const ChangeDirectory&) = delete;

private:
    std::filesystem::path fSaved;
};

} // namespace foundation::testing
