// The trace registry and its command file. Ownership of outputs is counted per output rather than
// flagged per trace: the command file hands one new file sink to every trace that a line matches,
// and a per-trace flag alone would make each of them destroy it. The registry and the share
// counts live on the heap for the whole process, so that traces that are static objects can leave
// them safely while the program exits.
#include <foundation/diagnostics/TdbTrace.h>

#include <foundation/container/TobjArray.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/diagnostics/TdebugOutputFile.h>
#include <foundation/diagnostics/Ttimeline.h>

#include "foundation/platform/fileSystem.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

TdbTraceArray* TdbTrace::fsInfo = nullptr;

namespace {

// One output owned by traces: how many traces hold a share, and the destination word of the
// command-file line that made it (empty for outputs handed over by callers).
struct Share {
    unsigned holders = 0;
    std::string madeFrom;
};

std::map<TdebugOutput*, Share>& theShares() {
    static auto* const shares = new std::map<TdebugOutput*, Share>();
    return *shares;
}

TdebugOutput* makeFileOutput(const char* name) {
    return new TdebugOutputFile(name, TdebugOutput::kDefaultBufferSize);
}

TdbTrace::FileOutputMaker theFileOutputMaker = makeFileOutput;

bool isStandardSink(const TdebugOutput* output) {
    return output == &TdebugOutput::sCerr() || output == &TdebugOutput::sCout();
}

// Takes a share of `output`; false when it cannot be owned (null or a standard sink).
bool acquire(TdebugOutput* output) {
    if (!output || isStandardSink(output))
        return false;
    ++theShares()[output].holders;
    return true;
}

// Gives up a share of `output`, destroying it with the last share.
void release(TdebugOutput* output) noexcept {
    auto& shares = theShares();
    auto found = shares.find(output);
    if (found == shares.end())
        return;
    if (--found->second.holders == 0) {
        shares.erase(found);
        delete output;
    }
}

// The name a listing shows for an output: a file sink's whole file name (getName would cut it
// to the size of its callers' buffers), otherwise getName's text.
std::string nameOf(const TdebugOutput* output) {
    if (const auto* file = dynamic_cast<const TdebugOutputFile*>(output))
        return file->fileName();
    char name[TdebugOutput::kNameCapacity] = {};
    if (output)
        output->getName(name);
    return name;
}

std::string_view viewOf(const Tstring& text) {
    return std::string_view(*text, text.size());
}

const char* truth(bool value) {
    return value ? "TRUE" : "FALSE";
}

// Joins pieces by appending (a chain of operator+ would build a temporary per piece).
void append(std::string& text, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces)
        text.append(piece.data(), piece.size());
}

// Writes the pieces to standard output as one text and flushes.
void writeOut(std::initializer_list<std::string_view> pieces) {
    std::string text;
    append(text, pieces);
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
}

// The level word of a command line: an optional sign and decimal digits, nothing else. Values
// beyond a short are clamped to it (a huge level still means "every level up to the highest").
bool parseLevel(std::string_view word, short& level) {
    size_t at = 0;
    bool negative = false;
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
        negative = word[0] == '-';
        at = 1;
    }
    if (at == word.size())
        return false;
    long value = 0;
    for (; at < word.size(); ++at) {
        const char c = word[at];
        if (c < '0' || c > '9')
            return false;
        if (value <= SHRT_MAX + 1L)
            value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    level = static_cast<short>(value < SHRT_MIN ? SHRT_MIN : value > SHRT_MAX ? SHRT_MAX : value);
    return true;
}

// An output made by an earlier "file" line for the same file and still held by a trace.
// Reusing it keeps two lines that name one file from opening it twice and overwriting each
// other's text. Files are compared by identity, not by spelling: "trace.log", "./trace.log" and a
// link to it are one file. The comparison is made now, not when the first sink was made, as its
// file may have come to exist since.
TdebugOutput* findFileOutput(std::string_view destination) {
    const std::string name(destination);
    for (auto& [output, share] : theShares())
        if (!share.madeFrom.empty() &&
            (share.madeFrom == name || foundation::platform::sameFile(share.madeFrom, name)))
            return output;
    return nullptr;
}

} // namespace

TdbTrace::TdbTrace(short level, const char* key, TdebugOutput* output, bool ownsOutput)
    : TdbTrace(level, Tstring(key), output, ownsOutput) {}

TdbTrace::TdbTrace(short level, const Tstring& key, TdebugOutput* output, bool ownsOutput)
    : fLevel(level), fKey(key) {
    sInitialize();
    fsInfo->addLast(this);
    setOutput(output, ownsOutput);
}

TdbTrace::~TdbTrace() {
    releaseOutput();
    if (fsInfo)
        fsInfo->remove(this);
}

TdebugOutput* TdbTrace::output() const {
    return fOutput ? fOutput : &TdebugOutput::sCerr();
}

void TdbTrace::setOutput(TdebugOutput* output, bool owns) {
    // Take the new share before giving up the old one: the two may be the same output.
    const bool owned = owns && acquire(output);
    releaseOutput();
    fOutput = output;
    fOwnsOutput = owned;
}

void TdbTrace::releaseOutput() noexcept {
    if (fOwnsOutput)
        release(fOutput);
    fOwnsOutput = 0;
}

bool TdbTrace::operator==(const TdbTrace& other) const noexcept {
    return fLevel == other.fLevel && fKey == other.fKey;
}

bool TdbTrace::operator<(const TdbTrace& other) const noexcept {
    const int byKey = fKey.compare(other.fKey);
    return byKey < 0 || (byKey == 0 && fLevel < other.fLevel);
}

void TdbTrace::sInitialize() {
    if (!fsInfo)
        fsInfo = new TdbTraceArray(8);
}

void TdbTrace::sGetMatches(TdbTraceArray& result, short level, const Tstring& key) {
    if (!fsInfo)
        return;
    for (TdbTrace* trace : *fsInfo)
        if ((level <= 0 || trace->fLevel <= level) && (key.isEmpty() || trace->fKey == key))
            result.addLast(trace);
}

void TdbTrace::sSetStatus(short level, const Tstring& key, bool on) {
    TdbTraceArray matches;
    sGetMatches(matches, level, key);
    for (TdbTrace* trace : matches) {
        if (trace->fStatus == on)
            continue;
        trace->fStatus = on;
        writeOut({"Changed status of ", viewOf(trace->fKey), ", ", std::to_string(trace->fLevel),
                  " from ", truth(!on), " to ", truth(on), "\n"});
    }
}

void TdbTrace::sSetStatus(short level, const char* key, bool on) {
    sSetStatus(level, Tstring(key), on);
}

void TdbTrace::sSetOutput(short level, const Tstring& key, TdebugOutput* output, bool owns) {
    TdbTraceArray matches;
    sGetMatches(matches, level, key);
    // A share of our own for the duration, so that the output survives until every match has
    // taken it and is destroyed here when none did.
    const bool held = owns && acquire(output);
    for (TdbTrace* trace : matches) {
        const bool changed = trace->fOutput != output;
        // Named before the change, which may destroy the old output.
        const std::string oldName = changed ? nameOf(trace->output()) : std::string();
        trace->setOutput(output, owns);
        if (!changed)
            continue;
        writeOut({"Changed output of ", viewOf(trace->fKey), ", ", std::to_string(trace->fLevel),
                  " from '", oldName, "' to ", nameOf(trace->output()), "\n"});
    }
    if (held)
        release(output);
}

void TdbTrace::sShowStatus(short level, const Tstring& key, bool showOff) {
    TdbTraceArray matches;
    sGetMatches(matches, level, key);
    std::string text;
    append(text, {std::to_string(matches.length()), " trace objects of ",
                  std::to_string(fsInfo ? fsInfo->length() : 0), " matching (",
                  std::to_string(level), ", '", viewOf(key), "')\n"});
    auto list = [&](bool on) {
        text += "{\n";
        for (TdbTrace* trace : matches)
            if (trace->on() == on)
                append(text, {"\t", std::to_string(trace->fLevel), "\t", nameOf(trace->output()),
                              "\t", viewOf(trace->fKey), "\n"});
        text += "}\n";
    };
    text += "Traces Turned On\n===============\n";
    list(true);
    if (showOff) {
        text += "Traces Turned Off\n================\n";
        list(false);
    }
    writeOut({text});
}

void TdbTrace::sPrintMarker(short level, const Tstring& key, const Tstring& text) {
    Ttimeline::addInstant("trace", *text, Ttimeline::now());
    TdbTraceArray matches;
    sGetMatches(matches, level, key);
    for (TdbTrace* trace : matches) {
        TdebugOutput* out = trace->output();
        // In three writes, so that a text cut to the sink's buffer keeps the closing bar.
        out->print("%s\n", TdebugOutput::kTraceBar);
        out->printNoIndent("%s", *text);
        out->printNoIndent("\n%s\n", TdebugOutput::kTraceBar);
    }
}

void TdbTrace::sShowMark(short level, const Tstring& key, const char* text) {
    Ttimeline::addInstant("trace", text, Ttimeline::now());
    TdbTraceArray matches;
    sGetMatches(matches, level, key);
    TvoidPtrSortedArray outputs;
    for (TdbTrace* trace : matches)
        if (trace->fOutput)
            outputs.insert(trace->fOutput); // refused when already there
    for (void* output : outputs)
        static_cast<TdebugOutput*>(output)->printMark(text);
}

void TdbTrace::sSignalHandler() {
    sApplyCommandFile(kCommandFile);
}

int TdbTrace::sApplyCommandFile(const char* path) {
    std::ifstream in;
    if (path && *path)
        in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        writeOut({"File ", path ? path : "", " does not exist\n"});
        return -1;
    }
    sReadCommands(in);
    return 0;
}

void TdbTrace::sReadCommands(std::istream& in) {
    using Traits = std::istream::traits_type;
    std::string line;
    line.reserve(kMaxCommandLine);
    for (;;) {
        line.clear();
        Traits::int_type c = Traits::eof();
        bool any = false;
        // Characters past the limit are read and dropped up to the line end, so the rest of a
        // long line is never taken for a line of its own.
        while (!Traits::eq_int_type(c = in.get(), Traits::eof())) {
            any = true;
            if (Traits::to_char_type(c) == '\n')
                break;
            if (line.size() < kMaxCommandLine)
                line.push_back(Traits::to_char_type(c));
        }
        if (!any)
            return;
        applyCommand(line.c_str()); // a NUL ends the line
        if (Traits::eq_int_type(c, Traits::eof()))
            return;
    }
}

TdbTrace::FileOutputMaker TdbTrace::sSetFileOutputMaker(FileOutputMaker maker) {
    FileOutputMaker previous = theFileOutputMaker;
    theFileOutputMaker = maker ? maker : makeFileOutput;
    return previous;
}

void TdbTrace::applyCommand(const char* line) {
    std::string_view text(line);
    // A file written on a system that ends lines with a carriage return reads the same.
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);

    std::string_view words[4];
    size_t count = 0;
    size_t at = 0;
    while (count < 4) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string_view::npos)
            break;
        size_t end = text.find_first_of(" \t", at);
        if (end == std::string_view::npos)
            end = text.size();
        words[count++] = text.substr(at, end - at);
        at = end;
    }
    if (count == 0)
        return;

    const std::string_view keyword = words[0];
    short level = 0;
    if (keyword == "on" || keyword == "off") {
        if (count < 3 || !parseLevel(words[1], level))
            return;
        sSetStatus(level, Tstring(words[2].data(), words[2].size()), keyword == "on");
        return;
    }
    if (keyword == "file") {
        if (count < 4 || !parseLevel(words[2], level))
            return;
        const Tstring key(words[3].data(), words[3].size());
        const std::string_view destination = words[1];
        if (destination == "stderr" || destination == "cerr") {
            sSetOutput(level, key, &TdebugOutput::sCerr(), false);
            return;
        }
        if (destination == "stdout" || destination == "cout") {
            sSetOutput(level, key, &TdebugOutput::sCout(), false);
            return;
        }
        TdebugOutput* output = findFileOutput(destination);
        if (!output) {
            const std::string name(destination);
            output = theFileOutputMaker(name.c_str());
            if (!output)
                return;
            // Recorded before any trace takes it, so that the name stays with the output. A
            // maker that answers with a standard sink gets no record: those are never owned.
            if (!isStandardSink(output))
                theShares()[output].madeFrom = name;
        }
        sSetOutput(level, key, output, true);
        return;
    }
    std::string message;
    append(message, {"Unrecognized debug keyword '", keyword, "'\n"});
    std::cerr.write(message.data(), static_cast<std::streamsize>(message.size()));
    std::cerr.flush();
}
