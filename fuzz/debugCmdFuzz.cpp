// Fuzzes the trace command file. The whole input is the text of a command file, read by
// TdbTrace::sReadCommands while a fixed set of traces is registered; then the listings and marks
// run over the result and the traces are destroyed. A small reference reading of the same text
// (lines cut at 499 characters, a NUL ending a line, a final carriage return dropped, words at
// blanks and tabs) predicts every trace's status and which destination it writes to; the run must
// agree with it, traces named to one destination must share one sink and different destinations
// must not, and once the traces are gone every file sink must have been destroyed, exactly once.
// File sinks are made by a maker of the fuzzer's own inside a scratch directory (the destination
// word only picks one of eight file names there), so no input writes anywhere else.
#include <foundation/diagnostics/TdbTrace.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/diagnostics/TdebugOutputFile.h>

#include "fuzz/fuzzSupport.h"

#include <climits>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using foundation::detail::fuzzQuote;

int theLiveSinks = 0;

class FuzzFileSink : public TdebugOutputFile {
public:
    explicit FuzzFileSink(const std::string& path) : TdebugOutputFile(path.c_str()) {
        ++theLiveSinks;
    }
    ~FuzzFileSink() override { --theLiveSinks; }
};

// Swallows what the library writes to the standard streams.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The scratch directory and the silenced streams, for the life of the process.
struct Environment {
    Environment() {
        namespace fs = std::filesystem;
        std::error_code error;
        for (unsigned attempt = 0; directory.empty(); ++attempt) {
            fs::path candidate =
                fs::temp_directory_path(error) / ("debugCmdFuzz-" + std::to_string(attempt));
            if (fs::create_directory(candidate, error))
                directory = candidate.string();
            else if (attempt > 10000)
                std::abort();
        }
        std::cout.rdbuf(&discard);
        std::cerr.rdbuf(&discard);
    }
    ~Environment() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::string directory;
    NullBuffer discard;
};

Environment& environment() {
    static Environment theEnvironment;
    return theEnvironment;
}

TdebugOutput* makeSink(const char* name) {
    unsigned hash = 2166136261u;
    for (const char* c = name; *c; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return new FuzzFileSink(environment().directory + "/sink" + std::to_string(hash % 8) + ".log");
}

struct TraceSetup {
    short level;
    const char* key;
};
const TraceSetup kTraces[] = {{1, "alpha"},  {2, "alpha"}, {3, "beta"},   {0, "beta"},
                             {-2, "gamma"}, {5, "a"},     {32767, "on"}, {-32768, "file"}};
constexpr size_t kTraceCount = sizeof kTraces / sizeof kTraces[0];

// ---- the reference reading ----

struct Expected {
    bool status = false;
    std::string destination; // "" for the default, "stderr", "stdout", or "file:<word>"
};

bool referenceLevel(std::string_view word, long& level) {
    if (word.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    if (word[0] == '+' || word[0] == '-') {
        negative = word[0] == '-';
        i = 1;
    }
    if (i == word.size())
        return false;
    long long value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9')
            return false;
        value = value * 10 + (word[i] - '0');
        if (value > 1000000)
            value = 1000000;
    }
    value = negative ? -value : value;
    level = value < SHRT_MIN ? SHRT_MIN : value > SHRT_MAX ? SHRT_MAX : static_cast<long>(value);
    return true;
}

void referenceLine(std::string line, Expected (&model)[kTraceCount]) {
    if (line.size() > 499)
        line.resize(499);
    line = line.substr(0, line.find('\0'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::vector<std::string> words;
    std::string word;
    for (char c : line + " ") {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (words.empty())
        return;
    const bool onOff = words[0] == "on" || words[0] == "off";
    const bool file = words[0] == "file";
    if (!onOff && !file)
        return;
    const size_t levelAt = onOff ? 1 : 2;
    long level = 0;
    if (words.size() < levelAt + 2 || !referenceLevel(words[levelAt], level))
        return;
    const std::string& key = words[levelAt + 1];
    std::string destination;
    if (file) {
        const std::string& d = words[1];
        destination = d == "stderr" || d == "cerr"   ? "stderr"
                      : d == "stdout" || d == "cout" ? "stdout"
                                                     : "file:" + d;
    }
    for (size_t i = 0; i < kTraceCount; ++i) {
        if (!(level <= 0 || kTraces[i].level <= level) || key != kTraces[i].key)
            continue;
        if (onOff)
            model[i].status = words[0] == "on";
        else
            model[i].destination = destination;
    }
}

void referenceRead(std::string_view text, Expected (&model)[kTraceCount]) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        referenceLine(std::string(text.substr(start, end - start)), model);
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    environment();
    TdbTrace::sSetFileOutputMaker(makeSink);
    // The traces the library makes at load are set aside, so that the commands reach only the
    // traces of this input and the registry can be checked empty afterwards.
    TdbTraceArray* const libraryTraces = std::exchange(TdbTrace::fsInfo, nullptr);
    const std::string text(reinterpret_cast<const char*>(data), size);
    Expected model[kTraceCount];
    referenceRead(text, model);
    {
        std::vector<std::unique_ptr<TdbTrace>> traces;
        for (const TraceSetup& setup : kTraces)
            traces.push_back(std::make_unique<TdbTrace>(setup.level, setup.key));
        std::istringstream in(text);
        TdbTrace::sReadCommands(in);

        std::map<std::string, TdebugOutput*> byDestination;
        for (size_t i = 0; i < kTraceCount; ++i) {
            const TdbTrace& trace = *traces[i];
            const Expected& expected = model[i];
            const std::string which = "trace " + std::to_string(i) + " of " + fuzzQuote(text);
            FOUNDATION_FUZZ_CHECK(trace.status() == expected.status, "status of " + which);
            TdebugOutput* output = trace.storedOutput();
            if (expected.destination.empty()) {
                FOUNDATION_FUZZ_CHECK(output == nullptr, "default output of " + which);
                continue;
            }
            if (expected.destination == "stderr")
                FOUNDATION_FUZZ_CHECK(output == &TdebugOutput::sCerr(), "stderr of " + which);
            else if (expected.destination == "stdout")
                FOUNDATION_FUZZ_CHECK(output == &TdebugOutput::sCout(), "stdout of " + which);
            else
                FOUNDATION_FUZZ_CHECK(output && trace.ownsOutput(), "file sink of " + which);
            auto [known, inserted] = byDestination.emplace(expected.destination, output);
            FOUNDATION_FUZZ_CHECK(inserted || known->second == output,
                                  "one destination, two sinks: " + which);
        }
        std::map<TdebugOutput*, std::string> byOutput;
        for (const auto& [destination, output] : byDestination) {
            auto [known, inserted] = byOutput.emplace(output, destination);
            FOUNDATION_FUZZ_CHECK(inserted, "one sink for " + known->second + " and " +
                                                destination + " of " + fuzzQuote(text));
        }
        // A sink that no trace holds must be gone already.
        int fileDestinations = 0;
        for (const auto& entry : byDestination)
            fileDestinations += entry.first.compare(0, 5, "file:") == 0;
        FOUNDATION_FUZZ_CHECK(theLiveSinks == fileDestinations,
                              std::to_string(theLiveSinks) + " sinks alive for " +
                                  std::to_string(fileDestinations) + " destinations after " +
                                  fuzzQuote(text));

        TdbTrace::sShowStatus(0, Tstring(), true);
        TdbTrace::sShowMark(0, Tstring(), "mark");
        TdbTrace::sPrintMarker(2, Tstring("alpha"), Tstring("marker"));
    }
    FOUNDATION_FUZZ_CHECK(theLiveSinks == 0,
                          "file sinks left after the traces went: " + std::to_string(theLiveSinks) +
                              " for " + fuzzQuote(text));
    FOUNDATION_FUZZ_CHECK(!TdbTrace::fsInfo || TdbTrace::fsInfo->length() == 0,
                          "traces left in the registry");
    delete std::exchange(TdbTrace::fsInfo, libraryTraces);
    return 0;
}
