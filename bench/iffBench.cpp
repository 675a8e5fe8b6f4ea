// The chunk-file library beside plain stdio: parsing a million small chunks from a "mem:" handle;
// writing, then parsing with the parser kernel, a 256 MiB file of 4 KiB chunks in FOR4 groups
// through TiffFile, beside fwrite/fread of the same bytes in the same pieces; and a smaller file
// read and written through the other name forms (a mapping, a command on a pipe, the compression
// filters) beside popen of the same command. Each case checks that it saw what was written.
#include <foundation/iff/TiffFile.h>
#include <foundation/iff/chunkFile.h>

#include "foundation/iff/chunkFilePrivate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

constexpr int kSmallChunks = 1000000;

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
constexpr int kPiecesPerGroup = 1024;
constexpr int kGroups = 64;       // 256 MiB of chunk data
constexpr int kFormPieces = 1024; // 4 MiB through the other name forms

std::string scratchPath(const char* tag) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/foundation-iffbench-" + tag;
}

/// Writes `groups` FOR4 groups of kPiecesPerGroup chunks of kPiece bytes; 0 or the first code.
int writeGroups(TiffFile& file, int groups, const std::vector<unsigned char>& piece) {
    for (int g = 0; g < groups; ++g) {
        if (const int rc = file.beginWriteGroup(TiffTag::kFOR4, TiffTag("BNCH")))
            return rc;
        for (int i = 0; i < kPiecesPerGroup; ++i)
            if (const int rc = file.putChunk(TiffTag::kDATA, int32_t(kPiece), piece.data()))
                return rc;
        if (const int rc = file.endWriteGroup())
            return rc;
    }
    return 0;
}

/// The size of the file writeGroups makes: group headers, type words and chunk headers.
constexpr int64_t kGroupFileBytes =
    int64_t(kGroups) * (12 + int64_t(kPiecesPerGroup) * int64_t(8 + kPiece));

void writeChunks(benchmark::State& state) {
    const std::string path = scratchPath("chunks");
    const std::vector<unsigned char> piece(kPiece, 0x5A);
    for (auto _ : state) {
        TiffFile file(path.c_str(), "w");
        if (writeGroups(file, kGroups, piece) != 0 || file.tell() != kGroupFileBytes ||
            file.close() != 0) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kGroupFileBytes);
    std::remove(path.c_str());
}
BENCHMARK(writeChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Writes `bytes` bytes with fwrite in pieces of kPiece.
bool writeStdioFile(const std::string& path, int64_t bytes,
                    const std::vector<unsigned char>& piece) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    for (int64_t left = bytes; left > 0; left -= int64_t(kPiece)) {
        const size_t n = size_t(std::min<int64_t>(left, int64_t(kPiece)));
        ok = std::fwrite(piece.data(), 1, n, f) == n && ok;
    }
    return std::fclose(f) == 0 && ok;
}

void writeStdio(benchmark::State& state) {
    const std::string path = scratchPath("stdio");
    const std::vector<unsigned char> piece(kPiece, 0x5A);
    for (auto _ : state) {
        if (!writeStdioFile(path, kGroupFileBytes, piece)) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kGroupFileBytes);
    std::remove(path.c_str());
}
BENCHMARK(writeStdio)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Reads every chunk's data into one buffer as the parse meets it.
class ChunkReader : public TiffParserCallback {
public:
    int iffVLeafMethod1(TiffFile& file, TiffTag id, int32_t size) override {
        if (id == TiffTag::kGEND)
            return 0;
        if (file.get(fBuffer.data(), size) != size)
            return 9;
        ++fChunks;
        return 0;
    }
    std::vector<unsigned char> fBuffer = std::vector<unsigned char>(kPiece);
    int64_t fChunks = 0;
};

void parseChunks(benchmark::State& state) {
    const std::string path = scratchPath("rchunks");
    {
        TiffFile file(path.c_str(), "w");
        writeGroups(file, kGroups, std::vector<unsigned char>(kPiece, 0x5A));
    }
    for (auto _ : state) {
        TiffFile file(path.c_str(), "r");
        ChunkReader reader;
        file.setCallbackObject(&reader);
        if (file.parse() != 0 || reader.fChunks != int64_t(kGroups) * kPiecesPerGroup) {
            state.SkipWithError("wrong chunks");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kGroupFileBytes);
    std::remove(path.c_str());
}
BENCHMARK(parseChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

void readStdio(benchmark::State& state) {
    const std::string path = scratchPath("rstdio");
    std::vector<unsigned char> piece(kPiece, 0x5A);
    writeStdioFile(path, kGroupFileBytes, piece);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        int64_t total = 0;
        for (size_t got; (got = std::fread(piece.data(), 1, kPiece, f)) > 0;)
            total += int64_t(got);
        std::fclose(f);
        if (total != kGroupFileBytes) {
            state.SkipWithError("wrong size");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kGroupFileBytes);
    std::remove(path.c_str());
}
BENCHMARK(readStdio)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The name of `path` in a form: "%s" stands for the path.
std::string formName(const char* form, const std::string& path) {
    std::string name = form;
    return name.replace(name.find("%s"), 2, path);
}

/// Writes one FORM of kFormPieces chunks through the CK calls; 0 or the code of closing.
int writeFormFile(const std::string& name, const std::vector<unsigned char>& piece) {
    CKfile* f = CKopen(name.c_str(), "w");
    if (!f)
        return ckerrno;
    CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("BNCH")));
    for (int i = 0; i < kFormPieces; ++i) {
        CKbgnput(f, int32_t(ckId("DATA")), int32_t(kPiece));
        CKput(f, piece.data(), int32_t(kPiece));
        CKendput(f);
    }
    CKendgroup(f);
    return CKclose(f);
}

void writeChunksVia(benchmark::State& state, const char* form) {
    const std::string path = scratchPath("via");
    const std::string name = formName(form, path);
    const std::vector<unsigned char> piece(kPiece, 0x5A);
    for (auto _ : state) {
        if (writeFormFile(name, piece) != 0) {
            state.SkipWithError("close failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPiece) * kFormPieces);
    std::remove(name[0] == '|' ? path.c_str() : name.c_str());
}
BENCHMARK_CAPTURE(writeChunksVia, file, "%s");
BENCHMARK_CAPTURE(writeChunksVia, pipe, "|cat > %s");
BENCHMARK_CAPTURE(writeChunksVia, compress, "%s.Z");

void readChunksVia(benchmark::State& state, const char* form, const char* written) {
    const std::string path = scratchPath("rvia");
    std::vector<unsigned char> piece(kPiece, 0x5A);
    writeFormFile(formName(written, path), piece);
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
        if (count != kFormPieces) {
            state.SkipWithError("wrong chunks");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPiece) * kFormPieces);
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
    writeStdioFile(path, int64_t(kPiece) * kFormPieces, piece);
    const std::string command = "cat " + path;
    for (auto _ : state) {
        std::FILE* f = popen(command.c_str(), "r");
        int count = 0;
        while (std::fread(piece.data(), 1, kPiece, f) == kPiece)
            ++count;
        pclose(f);
        if (count != kFormPieces) {
            state.SkipWithError("wrong pieces");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPiece) * kFormPieces);
    std::remove(path.c_str());
}
BENCHMARK(readPopen);

} // namespace

BENCHMARK_MAIN();
