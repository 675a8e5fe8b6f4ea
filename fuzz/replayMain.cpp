// Replays fuzz inputs without libFuzzer, so that builds made with g++ or without the fuzzing
// instrumentation still run every corpus and regression input through the fuzz targets. Each
// argument is a file or a directory whose files (recursively, in name order) are run once; as
// with libFuzzer, names starting with a dot (such as .keep) are not inputs. A missing argument
// is an error, so a mistyped corpus path cannot pass as an empty corpus.
#include "fuzz/fuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool readFile(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Runs one input; the buffer always has room for one byte so that an empty input still comes
// with a valid pointer, as libFuzzer gives it.
bool runFile(const fs::path& path) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    size_t size = bytes.size();
    bytes.reserve(size + 1);
    LLVMFuzzerTestOneInput(bytes.data(), size);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file or directory>...\n", argv[0]);
        return 2;
    }
    size_t total = 0;
    for (int a = 1; a < argc; ++a) {
        fs::path arg(argv[a]);
        std::error_code error;
        std::vector<fs::path> files;
        if (fs::is_directory(arg, error)) {
            for (fs::recursive_directory_iterator it(arg, error), end; !error && it != end;
                 it.increment(error))
                if (it->is_regular_file(error) && it->path().filename().string().rfind('.', 0) != 0)
                    files.push_back(it->path());
            if (error) {
                std::fprintf(stderr, "replay: cannot list %s: %s\n", argv[a],
                             error.message().c_str());
                return 1;
            }
            std::sort(files.begin(), files.end());
        } else if (fs::is_regular_file(arg, error)) {
            files.push_back(arg);
        } else {
            std::fprintf(stderr, "replay: %s does not exist\n", argv[a]);
            return 1;
        }
        for (const fs::path& file : files)
            if (!runFile(file))
                return 1;
        std::printf("replay: %zu inputs from %s\n", files.size(), argv[a]);
        total += files.size();
    }
    std::printf("replay: ran %zu inputs\n", total);
    return 0;
}
