// The Python module beside its peers, in one program that embeds Debian's interpreter: reading a
// 4096 x 4096 16-bit image into NumPy against the C++ read of the same file; walking an IFF file
// of a million small chunks from Python against a pure-Python walker that reads it with `struct`
// and against the C++ walk; and the cost of calling a trivial bound method against a plain
// Python method (items_per_second: calls per second; ns per call = 1e9 / that).
#include <foundation/iff/chunkFile.h>
#include <foundation/image/TimageFile.h>

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Width and height of the test image; the C++ reader sizes its buffer for four 16-bit values per
// pixel, 4096·4096·4 = 67,108,864 values (128 MiB).
constexpr int kSide = 4096;
// Every walk must count kChunks + 1: the one FORM group and each DATA chunk inside it.
constexpr int kChunks = 1000000;

struct Files {
    std::string image;
    std::string iff;
};

// Executed once into one dictionary, and the benchmarks then call its functions by name.
// struct_walk reads an 8-byte big-endian id and size; for a group it reads the 4-byte type and
// walks the remaining size − 4 bytes, and for other chunks it reads the data and skips a pad byte
// when the size is odd.
const char* const kPythonSide = R"PY(
import os, struct
import numpy as np
from foundation import geometry, iff, image

def make_image(path, side):
    y, x = np.mgrid[0:side, 0:side].astype(np.uint32)
    pixels = np.stack([(x * 16) & 0xFFFF, (y * 16) & 0xFFFF, ((x + y) * 8) & 0xFFFF], axis=-1)
    image.write(path, pixels.astype(np.uint16))

def read_image(path):
    return image.read(path)

def walk(path):
    count = 0
    with iff.open(path) as f:
        for chunk in f:
            count += 1
    return count

def walk_table(path):
    with iff.open(path) as f:
        records, blob = f.table(data=True)
    return len(records)

def walk_list(path):
    with iff.open(path) as f:
        return len(f.walk())

GROUPS = {b"FORM", b"FOR4", b"FOR8", b"LIST", b"LIS4", b"LIS8", b"CAT ", b"CAT4", b"CAT8",
          b"PROP", b"PRO4", b"PRO8"}

def struct_walk(path):
    # What a script does without the module: headers with struct, data read as bytes, groups
    # entered, padding to 2 skipped.
    count = 0
    with open(path, "rb") as f:
        def level(end):
            nonlocal count
            while f.tell() < end:
                cid, size = struct.unpack(">4sI", f.read(8))
                count += 1
                if cid in GROUPS:
                    f.read(4)
                    level(f.tell() + size - 4)
                else:
                    f.read(size)
                    if size & 1:
                        f.seek(1, 1)
        level(os.path.getsize(path))
    return count

class Plain:
    def length(self):
        return 0.0

def calls_bound(n):
    length = geometry.T4dDblVector(1.0, 2.0, 2.0).length
    for _ in range(n):
        length()

def calls_plain(n):
    length = Plain().length
    for _ in range(n):
        length()
)PY";

// The dictionary gets the builtins module before the script runs and stays alive for the whole
// program. Its first use has to come after main has started the interpreter.
py::dict& pythonSide() {
    static py::dict scope = [] {
        py::dict globals;
        globals["__builtins__"] = py::module_::import("builtins");
        py::exec(kPythonSide, globals);
        return globals;
    }();
    return scope;
}

// Made once. The folder name carries a steady-clock count, so separate runs do not write into each
// other's files. The image is written from Python through the module, and the IFF file in C++ as
// one FORM of type TEST holding kChunks DATA chunks of 4 bytes, an even size, so none needs
// padding.
const Files& files() {
    static const Files made = [] {
        Files f;
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("foundationPythonBench" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder);
        f.image = (folder / "big16.iff").string();
        f.iff = (folder / "million.iff").string();
        pythonSide()["make_image"](f.image, kSide);
        CKfile* file = CKopen(f.iff.c_str(), "w");
        CKbgngroup(file, kCKFORM, CKid("TEST"));
        for (int i = 0; i < kChunks; ++i) {
            const uint32_t value = static_cast<uint32_t>(i);
            CKbgnput(file, CKid("DATA"), 4);
            CKput(file, &value, 4);
            CKendput(file);
        }
        CKendgroup(file);
        CKclose(file);
        return f;
    }();
    return made;
}

void BM_ImageReadCpp(benchmark::State& state) {
    const std::string& path = files().image;
    for (auto _ : state) {
        // A new destination each time, uninitialised, as numpy.empty gives the Python side.
        std::unique_ptr<uint16_t[]> pixels(new uint16_t[static_cast<size_t>(kSide) * kSide * 4]);
        TimageFile file;
        // The benchmark stops unless the file opens and reports 2 bytes per pixel.
        if (file.identifyAndOpen(path.c_str()) != 0 || file.bytesPerPixel() != 2) {
            state.SkipWithError("cannot read the image");
            return;
        }
        // Row y goes to offset y·4096·4, so row 1 starts at value 16,384.
        for (int y = 0; y < kSide; ++y)
            file.readLine(y, pixels.get() + static_cast<size_t>(y) * kSide * 4);
        file.close();
        benchmark::DoNotOptimize(pixels.get());
    }
}
BENCHMARK(BM_ImageReadCpp)->Unit(benchmark::kMillisecond);

void BM_ImageReadPython(benchmark::State& state) {
    // The function and the path string are fetched before the timed loop; the returned array is
    // released in each iteration, so freeing it is timed along with the read.
    const py::object read = pythonSide()["read_image"];
    const py::str path(files().image);
    for (auto _ : state)
        benchmark::DoNotOptimize(read(path).ptr());
}
BENCHMARK(BM_ImageReadPython)->Unit(benchmark::kMillisecond);

void BM_IffWalkCpp(benchmark::State& state) {
    const std::string& path = files().iff;
    char data[64];
    for (auto _ : state) {
        CKfile* file = CKopen(path.c_str(), "r");
        int32_t id = 0, size = 0, type = 0;
        int64_t count = 0, offsets = 0;
        // The walk goes on only when the first header's return value and the group entry match
        // what this file is expected to give; count starts at 1 for the group itself.
        if (CKbgnget(file, &id, &size) == 31 && CKbgnrgroup(file, &id, &type) == 0) {
            ++count;
            while (CKbgnget(file, &id, &size) == 0) {
                // Where each header is, as a listing gives it (the Python walks give it too).
                offsets += CKtell(file) - 8;
                // At most 64 bytes of each chunk's data are read into the buffer; each chunk here
                // holds 4.
                CKget(file, data, size < 64 ? size : 64);
                CKendget(file);
                ++count;
            }
            CKendrgroup(file);
        }
        CKclose(file);
        benchmark::DoNotOptimize(offsets);
        if (count != kChunks + 1)
            state.SkipWithError("the walk did not meet every chunk");
    }
    // Items are chunks met per walk, the group included, so the rates compare with the Python
    // walks.
    state.SetItemsProcessed(state.iterations() * (kChunks + 1));
}
BENCHMARK(BM_IffWalkCpp)->Unit(benchmark::kMillisecond);

// The result of the named Python function is checked against the same count as the C++ walk, so a
// walker that skips chunks is reported as an error.
void pythonWalk(benchmark::State& state, const char* function) {
    const py::object walk = pythonSide()[function];
    const py::str path(files().iff);
    for (auto _ : state)
        if (walk(path).cast<long>() != kChunks + 1)
            state.SkipWithError("the walk did not meet every chunk");
    state.SetItemsProcessed(state.iterations() * (kChunks + 1));
}
void BM_IffWalkPython(benchmark::State& state) {
    pythonWalk(state, "walk");
}
BENCHMARK(BM_IffWalkPython)->Unit(benchmark::kMillisecond);
void BM_IffWalkPythonTable(benchmark::State& state) {
    pythonWalk(state, "walk_table");
}
BENCHMARK(BM_IffWalkPythonTable)->Unit(benchmark::kMillisecond);
void BM_IffWalkPythonList(benchmark::State& state) {
    pythonWalk(state, "walk_list");
}
BENCHMARK(BM_IffWalkPythonList)->Unit(benchmark::kMillisecond);
void BM_IffWalkPythonStruct(benchmark::State& state) {
    pythonWalk(state, "struct_walk");
}
BENCHMARK(BM_IffWalkPythonStruct)->Unit(benchmark::kMillisecond);

// One timed call runs kCalls method calls inside a Python loop. Both variants pay for that loop,
// so the gap between them is the cost of the call. At 20 ms per iteration the rate is 5,000,000
// items per second, 200 ns per call.
void pythonCalls(benchmark::State& state, const char* function) {
    const py::object calls = pythonSide()[function];
    constexpr int kCalls = 100000;
    for (auto _ : state)
        calls(kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
void BM_CallBoundMethod(benchmark::State& state) {
    pythonCalls(state, "calls_bound");
}
BENCHMARK(BM_CallBoundMethod)->Unit(benchmark::kMillisecond);
void BM_CallPlainPythonMethod(benchmark::State& state) {
    pythonCalls(state, "calls_plain");
}
BENCHMARK(BM_CallPlainPythonMethod)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The interpreter the module was built for, whatever python3 comes first on PATH: its
    // prefix (and so its site-packages) is found from the program name.
    PyConfig config;
    // The program name comes from FOUNDATION_PYTHON_EXECUTABLE, so the prefix found is that
    // interpreter's.
    PyConfig_InitPythonConfig(&config);
    PyConfig_SetBytesString(&config, &config.program_name, FOUNDATION_PYTHON_EXECUTABLE);
    py::scoped_interpreter interpreter(&config);
    // FOUNDATION_PYTHON_DIR goes at the front of sys.path, so the module found there is imported
    // before any other of the same name.
    py::module_::import("sys").attr("path").attr("insert")(0, FOUNDATION_PYTHON_DIR);
    const py::module_ sys = py::module_::import("sys");
    // Only the first six characters of sys.version are printed.
    std::printf("interpreter: %s (Python %s, prefix %s)\n",
                py::str(sys.attr("executable")).cast<std::string>().c_str(),
                py::str(sys.attr("version")).cast<std::string>().substr(0, 6).c_str(),
                py::str(sys.attr("prefix")).cast<std::string>().c_str());
    // The input files are made here, after the interpreter starts and before any benchmark runs,
    // so making them is never timed.
    files();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // files() returns the same static paths, and the folder holding both is removed with
    // everything in it.
    std::filesystem::remove_all(std::filesystem::path(files().image).parent_path());
    return 0;
}
