// Path benchmarks: walking a directory of 100,000 files with TdirIterator beside
// std::filesystem::directory_iterator (both deliver each name and whether it is a directory),
// and normalising 100,000 mixed paths by their text beside std::filesystem's lexically_normal,
// with TfilePath's full normalisation (variables, resolution by the system) beside
// std::filesystem::weakly_canonical, its closest peer, on a tenth of them. The directory is
// made once per run under the system's temporary directory and removed at exit.
#include <foundation/file/TdirIterator.h>
#include <foundation/file/TfilePath.h>

#include "foundation/platform/fileSystem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100000;
constexpr int kPaths = 100000;

// A directory of kFiles empty files with names of 8 to 30 characters and a few directories.
class WalkDirectory {
public:
    WalkDirectory() {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        fPath = fs::temp_directory_path() / ("foundation-walk-bench-" + std::to_string(stamp));
        fs::create_directory(fPath);
        std::mt19937 random(100000);
        std::string name;
        for (int i = 0; i < kFiles; ++i) {
            name = "entry-";
            name.append(std::to_string(i));
            name.append(random() % 24, 'x');
            if (i % 1000 == 0) {
                fs::create_directory(fPath / name);
            } else {
                std::FILE* file = std::fopen((fPath / name).c_str(), "w");
                if (file)
                    std::fclose(file);
            }
        }
    }
    ~WalkDirectory() {
        std::error_code ignored;
        fs::remove_all(fPath, ignored);
    }
    const fs::path& path() const { return fPath; }

private:
    fs::path fPath;
};

const WalkDirectory& walkDirectory() {
    static const WalkDirectory directory;
    return directory;
}

void BM_dirWalk_TdirIterator(benchmark::State& state) {
    const Tstring dir(walkDirectory().path().c_str());
    for (auto _ : state) {
        size_t entries = 0, directories = 0, bytes = 0;
        for (TdirIterator it(dir); !it.isDone(); it.next()) {
            ++entries;
            directories += it.isDir();
            bytes += it.nameLength();
        }
        benchmark::DoNotOptimize(entries + directories + bytes);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_dirWalk_stdDirectoryIterator(benchmark::State& state) {
    const fs::path& dir = walkDirectory().path();
    for (auto _ : state) {
        size_t entries = 0, directories = 0, bytes = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            ++entries;
            directories += entry.is_directory();
            bytes += entry.path().native().size();
        }
        benchmark::DoNotOptimize(entries + directories + bytes);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// Paths as a program meets them: absolute and relative, with ".", "..", doubled and trailing
// separators, short and long components. Fixed seed.
const std::vector<std::string>& mixedPaths() {
    static const std::vector<std::string> paths = [] {
        const char* parts[] = {"usr",    "local",          "share",  "..",      ".",
                               "",       "quon",           "scenes", "a",       "textures",
                               "v1.2.3", "model file.iff", "..",     "bitmaps", "x"};
        std::mt19937 random(4096);
        std::vector<std::string> out;
        out.reserve(kPaths);
        for (int i = 0; i < kPaths; ++i) {
            std::string path = random() % 3 ? "/" : "";
            int n = 2 + static_cast<int>(random() % 10);
            for (int k = 0; k < n; ++k) {
                path.append(parts[random() % std::size(parts)]);
                if (k + 1 < n || random() % 4 == 0)
                    path.push_back('/');
            }
            out.push_back(std::move(path));
        }
        return out;
    }();
    return paths;
}

constexpr const char* kBase = "/home/user/projects/current";

void BM_normalize_ours(benchmark::State& state) {
    const std::vector<std::string>& paths = mixedPaths();
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& path : paths)
            total += foundation::platform::normalizedPath(path, kBase).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
}

void BM_normalize_stdLexicallyNormal(benchmark::State& state) {
    const std::vector<std::string>& paths = mixedPaths();
    const fs::path base(kBase);
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& path : paths)
            total += (base / path).lexically_normal().native().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
}

// The full normalisation asks the system about every path, so it runs on a tenth of them.
constexpr int kFullPaths = kPaths / 10;

void BM_fullPath_TfilePath(benchmark::State& state) {
    const std::vector<std::string>& paths = mixedPaths();
    for (auto _ : state) {
        size_t total = 0;
        for (int i = 0; i < kFullPaths; ++i)
            total += TfilePath(paths[size_t(i)].c_str()).fullName().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kFullPaths);
}

void BM_fullPath_stdWeaklyCanonical(benchmark::State& state) {
    const std::vector<std::string>& paths = mixedPaths();
    for (auto _ : state) {
        size_t total = 0;
        std::error_code error;
        for (int i = 0; i < kFullPaths; ++i)
            total += fs::weakly_canonical(fs::absolute(paths[size_t(i)]), error).native().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kFullPaths);
}

} // namespace

BENCHMARK(BM_dirWalk_TdirIterator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dirWalk_stdDirectoryIterator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_normalize_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_normalize_stdLexicallyNormal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fullPath_TfilePath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fullPath_stdWeaklyCanonical)->Unit(benchmark::kMillisecond);
