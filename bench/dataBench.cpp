// Typed data values: copying an envelope that holds a letter (one increment of the letter's
// holder count) beside copying a std::shared_ptr; and a million three-double values written as
// chunks of a memory chunk file and read back through the envelope (the tag choosing the letter
// class), beside the same doubles encoded and decoded big-endian in a plain buffer. Each case
// checks that it read what it wrote.
#include <foundation/data/TdataCompound.h>
#include <foundation/iff/TiffFile.h>

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using foundation::detail::getBigEndian;
using foundation::detail::putBigEndian;

constexpr int kValues = 1000000;

std::string memName(const void* data, size_t size) {
    char name[64];
    std::snprintf(name, sizeof name, "mem:%" PRIuPTR ",%zu", reinterpret_cast<uintptr_t>(data),
                  size);
    return name;
}

void BM_EnvelopeCopy(benchmark::State& state) {
    const Tdata original(new Tdata3Double(1, 2, 3));
    for (auto _ : state) {
        Tdata copy(original);
        benchmark::DoNotOptimize(copy);
    }
    if (original.letter()->holderCount() != 1)
        state.SkipWithError("copies were not released");
}
BENCHMARK(BM_EnvelopeCopy);

void BM_SharedPtrCopy(benchmark::State& state) {
    const std::shared_ptr<Tdata3Double> original = std::make_shared<Tdata3Double>(1, 2, 3);
    for (auto _ : state) {
        std::shared_ptr<Tdata3Double> copy(original);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SharedPtrCopy);

double valueOf(int i, int k) {
    return i * 3.0 + k + 0.25;
}

void BM_Data3DoubleThroughChunkFile(benchmark::State& state) {
    // Each value is a chunk of 8 header bytes and 24 data bytes.
    std::vector<unsigned char> memory(size_t(kValues) * 32 + 64);
    const std::string name = memName(memory.data(), memory.size());
    std::vector<Tdata> values;
    values.reserve(kValues);
    for (int i = 0; i < kValues; ++i)
        values.emplace_back(new Tdata3Double(valueOf(i, 0), valueOf(i, 1), valueOf(i, 2)));
    for (auto _ : state) {
        TiffFile out(name.c_str(), "w");
        out.beginWriteGroup(TiffTag::kFOR4, TiffTag("BNCH"));
        for (Tdata& v : values) {
            out.beginPut(TiffTag("DBL3"), 24);
            v.writeBinary(out);
            out.endPut();
        }
        out.endWriteGroup();
        const int64_t length = out.tell();
        out.close();

        TiffFile in(memName(memory.data(), size_t(length)).c_str(), "r");
        in.beginReadGroup(nullptr, nullptr);
        int read = 0;
        double last = 0;
        for (;;) {
            TiffTag id;
            int32_t size = 0;
            const void* cursor = in.getChunk(&id, &size);
            if (!cursor)
                break;
            auto remaining = static_cast<unsigned long>(size);
            Tdata value;
            if (value.readBinary(id, remaining, cursor) != 0)
                break;
            last = static_cast<Tdata3Double*>(value.letter())->value(2);
            ++read;
        }
        if (read != kValues || last != valueOf(kValues - 1, 2))
            state.SkipWithError("read back something else");
    }
    state.counters["values/s"] =
        benchmark::Counter(double(kValues), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Data3DoubleThroughChunkFile)->Unit(benchmark::kMillisecond);

void BM_RawBigEndianDoubles(benchmark::State& state) {
    std::vector<double> values(size_t(kValues) * 3);
    for (int i = 0; i < kValues; ++i)
        for (int k = 0; k < 3; ++k)
            values[size_t(i) * 3 + size_t(k)] = valueOf(i, k);
    std::vector<unsigned char> memory(values.size() * 8);
    std::vector<double> back(values.size());
    for (auto _ : state) {
        for (size_t i = 0; i < values.size(); ++i)
            putBigEndian(memory.data() + 8 * i, values[i]);
        for (size_t i = 0; i < back.size(); ++i)
            back[i] = getBigEndian<double>(memory.data() + 8 * i);
        benchmark::DoNotOptimize(back.data());
        if (back.back() != values.back())
            state.SkipWithError("read back something else");
    }
    state.counters["values/s"] =
        benchmark::Counter(double(kValues), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawBigEndianDoubles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
