// The chunk-file library beside plain stdio: parsing many small chunks from a "mem:" handle, and
// writing and reading a file of 4 KiB chunks through CKput/CKget beside fwrite/fread of the same
// bytes to the same kind of file; the same file read and written through the other name forms
// (a mapping, a command on a pipe, the compression filters) beside popen of the same command.
// Each case checks once that it saw what was written.
#include <foundation/iff/chunkFile.h>

#include "foundation/iff/chunkFilePrivate.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using foundation::detail::ckId;

std::string memName(const void* data, size_t size) {
    char name[64];
    std::snprintf(name, sizeof name, "mem:%" PRIuPTR ",%zu", reinterpret_cast<uintptr_t>(data),
                  size);
    return name;
}

constexpr int kSmallChunks = 100000;

/// One FORM holding kSmallChunks chunks of 16 bytes each (8 of header, 8 of data).
const std::vector<unsigned char>& smallChunkFile() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(12 + 16 * size_t(kSmallChunks) + 64);
        CKfile* f = CKopen(memName(b.data(), b.size()).c_str(), "w");
        CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("BNCH")));
        for (int i = 0; i < kSmallChunks; ++i) {
            CKbgnput(f, int32_t(ckId("DATA")), 8);
            const uint64_t v = uint64_t(i);
            CKput(f, &v, 8);
            CKendput(f);
        }
        CKendgroup(f);
        b.resize(size_t(CKtell(f)));
        CKclose(f);
        return b;
    }();
    return bytes;
}

void parseSmallChunks(benchmark::State& state) {
    const std::vector<unsigned char>& file = smallChunkFile();
    const std::string name = memName(file.data(), file.size());
    for (auto _ : state) {
        CKfile* f = CKopen(name.c_str(), "r");
        int32_t id, type, size;
        CKbgnrgroup(f, &id, &type);
        uint64_t sum = 0, v = 0;
        int count = 0;
        while (CKbgnget(f, &id, &size) == 0) {
            CKget(f, &v, 8);
            sum += v;
            CKendget(f);
            ++count;
        }
        CKendrgroup(f);
        CKclose(f);
        if (count != kSmallChunks || sum != uint64_t(kSmallChunks) * (kSmallChunks - 1) / 2) {
            state.SkipWithError("wrong chunks");
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSmallChunks);
}
BENCHMARK(parseSmallChunks);

constexpr size_t kPiece = 4096;
constexpr int kPieces = 1024; // 4 MiB

std::string scratchPath(const char* tag) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/foundation-iffbench-" + tag;
}

void writeChunks(benchmark::State& state) {
    const std::string path = scratchPath("chunks");
    std::vector<unsigned char> piece(kPiece, 0x5A);
    for (auto _ : state) {
        CKfile* f = CKopen(path.c_str(), "w");
        CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("BNCH")));
        for (int i = 0; i < kPieces; ++i) {
            CKbgnput(f, int32_t(ckId("DATA")), int32_t(kPiece));
            CKput(f, piece.data(), int32_t(kPiece));
            CKendput(f);
        }
        CKendgroup(f);
        if (CKclose(f) != 0) {
            state.SkipWithError("close failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPiece) * kPieces);
    std::remove(path.c_str());
}
BENCHMARK(writeChunks);

void writeStdio(benchmark::State& state) {
    const std::string path = scratchPath("stdio");
    std::vector<unsigned char> piece(kPiece, 0x5A);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        for (int i = 0; i < kPieces; ++i)
            std::fwrite(piece.data(), 1, kPiece, f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPiece) * kPieces);
    std::remove(path.c_str());
}
BENCHMARK(writeStdio);

void readChunks(benchmark::State& state) {
    const std::string path = scratchPath("rchunks");
    std::vector<unsigned char> piece(kPiece, 0x5A);
    CKfile* w = CKopen(path.c_str(), "w");
    CKbgngroup(w, int32_t(ckId("FORM")), int32_t(ckId("BNCH")));
    for (int i = 0; i < kPieces; ++i) {
        CKbgnput(w, int32_t(ckId("DATA")), int32_t(kPiece));
        CKput(w, piece.data(), int32_t(kPiece));
        CKendput(w);
    }
    CKclose(w);
    for (auto _ : state) {
        CKfile* f = CKopen(path.c_str(), "r");
        int32_t id, type, size;
        CKbgnrgroup(f, &id, &type);
        int count = 0;
        while (CKbgnget(f, &id, &size) == 0) {
            count += CKget(f, piece.data(), size) == size;
            CKendget(f);
        }
        CKclose(f);
        if (count != kPieces) {
            state.SkipWithError("wrong chunks");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPiece) * kPieces);
    std::remove(path.c_str());
}
BENCHMARK(readChunks);

void readStdio(benchmark::State& state) {
    const std::string path = scratchPath("rstdio");
    std::vector<unsigned char> piece(kPiece, 0x5A);
    std::FILE* w = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < kPieces; ++i)
        std::fwrite(piece.data(), 1, kPiece, w);
    std::fclose(w);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        int count = 0;
        while (std::fread(piece.data(), 1, kPiece, f) == kPiece)
            ++count;
        std::fclose(f);
        if (count != kPieces) {
            state.SkipWithError("wrong pieces");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPiece) * kPieces);
    std::remove(path.c_str());
}
BENCHMARK(readStdio);

/// The name of `path` in a form: "%s" stands for the path.
std::string formName(const char* form, const std::string& path) {
    std::string name = form;
    return name.replace(name.find("%s"), 2, path);
}

void writeChunksVia(benchmark::State& state, const char* form) {
    const std::string path = scratchPath("via");
    const std::string name = formName(form, path);
    std::vector<unsigned char> piece(kPiece, 0x5A);
    for (auto _ : state) {
        CKfile* f = CKopen(name.c_str(), "w");
        CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("BNCH")));
        for (int i = 0; i < kPieces; ++i) {
            CKbgnput(f, int32_t(ckId("DATA")), int32_t(kPiece));
            CKput(f, piece.data(), int32_t(kPiece));
            CKendput(f);
        }
        CKendgroup(f);
        if (CKclose(f) != 0) {
            state.SkipWithError("close failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPiece) * kPieces);
    std::remove(name[0] == '|' ? path.c_str() : name.c_str());
}
BENCHMARK_CAPTURE(writeChunksVia, file, "%s");
BENCHMARK_CAPTURE(writeChunksVia, pipe, "|cat > %s");
BENCHMARK_CAPTURE(writeChunksVia, compress, "%s.Z");

void readChunksVia(benchmark::State& state, const char* form, const char* written) {
    const std::string path = scratchPath("rvia");
    std::vector<unsigned char> piece(kPiece, 0x5A);
    CKfile* w = CKopen(formName(written, path).c_str(), "w");
    CKbgngroup(w, int32_t(ckId("FORM")), int32_t(ckId("BNCH")));
    for (int i = 0; i < kPieces; ++i) {
        CKbgnput(w, int32_t(ckId("DATA")), int32_t(kPiece));
        CKput(w, piece.data(), int32_t(kPiece));
        CKendput(w);
    }
    CKclose(w);
    const std::string name = formName(form, path);
    for (auto _ : state) {
        CKfile* f = CKopen(name.c_str(), "r");
        int32_t id, type, size;
        CKbgnrgroup(f, &id, &type);
        int count = 0;
        while (CKbgnget(f, &id, &size) == 0) {
            count += CKget(f, piece.data(), size) == size;
            CKendget(f);
        }
        CKclose(f);
        if (count != kPieces) {
            state.SkipWithError("wrong chunks");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPiece) * kPieces);
    std::remove(formName(written, path).c_str());
}
BENCHMARK_CAPTURE(readChunksVia, file, "%s", "%s");
BENCHMARK_CAPTURE(readChunksVia, mmap, "mmap:%s", "%s");
BENCHMARK_CAPTURE(readChunksVia, pipe, "|cat %s", "%s");
BENCHMARK_CAPTURE(readChunksVia, zcat, "%s.Z", "%s.Z");

/// The peer of reading through a pipe: popen of the same command, read with fread.
void readPopen(benchmark::State& state) {
    const std::string path = scratchPath("rpopen");
    std::vector<unsigned char> piece(kPiece, 0x5A);
    std::FILE* w = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < kPieces; ++i)
        std::fwrite(piece.data(), 1, kPiece, w);
    std::fclose(w);
    const std::string command = "cat " + path;
    for (auto _ : state) {
        std::FILE* f = popen(command.c_str(), "r");
        int count = 0;
        while (std::fread(piece.data(), 1, kPiece, f) == kPiece)
            ++count;
        pclose(f);
        if (count != kPieces) {
            state.SkipWithError("wrong pieces");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPiece) * kPieces);
    std::remove(path.c_str());
}
BENCHMARK(readPopen);

} // namespace

BENCHMARK_MAIN();
