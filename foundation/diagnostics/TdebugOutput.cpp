// The indenting sink. Messages are formatted with vsnprintf into the sink's own buffer, which
// bounds them and costs one allocation per sink rather than one per message. The indentation
// prefix is built apart, in a small array on the stack, so that a small buffer cuts only the
// message and never the layout around it.
#include <foundation/diagnostics/TdebugOutput.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

constexpr int kIndentLength = static_cast<int>(sizeof TdebugOutput::kIndentString - 1);
constexpr size_t kBarLength = sizeof TdebugOutput::kMarkBar - 1;
// printError drops this much of the prefix so that "ERR: " takes its place and the message
// starts in the same column as the messages of print.
constexpr int kErrorTagLength = 5;
// Room for the deepest prefix: "-", the ten digits of INT_MAX - 10, "->", 30 spaces and a NUL.
constexpr size_t kPrefixCapacity = 64;

static_assert(kIndentLength == TdebugOutput::kIndentWidth * TdebugOutput::kMaxIndentLevels);
static_assert(kBarLength == 39 && sizeof TdebugOutput::kTraceBar - 1 == 76);

// The process-wide sinks, remembered so that getName can recognise them without creating them.
TdebugOutput* theCerr = nullptr;
TdebugOutput* theCout = nullptr;

// Levels come from callers' arithmetic (unbalanced sections, large deltas); saturate rather than
// overflow.
int32_t addLevels(int32_t level, int delta) noexcept {
    const int64_t sum = int64_t{level} + delta;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace

TdebugOutput::TdebugOutput(std::ostream& stream, unsigned bufferSize) : TdebugOutput(bufferSize) {
    fStream = &stream;
}

// A size of 0 still gets one byte, so that the buffer is always a valid (empty) string.
TdebugOutput::TdebugOutput(unsigned bufferSize)
    : fStream(nullptr), fBuffer(new char[std::max(bufferSize, 1u)]), fBufferSize(bufferSize) {
    fBuffer[0] = '\0';
}

TdebugOutput::~TdebugOutput() = default;

void TdebugOutput::beginSection(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vbeginSection(format, args);
    va_end(args);
}

void TdebugOutput::endSection() {
    fIndentLevel = addLevels(fIndentLevel, -1);
    print("}\n");
}

void TdebugOutput::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void TdebugOutput::printNoIndent(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintNoIndent(format, args);
    va_end(args);
}

void TdebugOutput::printError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintError(format, args);
    va_end(args);
}

void TdebugOutput::printMark(const char* text) {
    if (!text || !*text) {
        print("%s%s\n", kMarkBar, kMarkBar);
        return;
    }
    // A text wider than the bars leaves them empty rather than reaching before their start.
    const char* bar = kMarkBar + std::min(std::strlen(text) / 2 + 1, kBarLength);
    print("%s %s %s\n", bar, text, bar);
}

void TdebugOutput::setUseIndent(bool on) {
    fUseIndent = on;
}

void TdebugOutput::setIndent(int delta) {
    fIndentLevel = addLevels(fIndentLevel, delta);
}

void TdebugOutput::setIndentAbsolute(int level) {
    fIndentLevel = level;
}

int TdebugOutput::indent() {
    return fIndentLevel;
}

void TdebugOutput::skipNextIndent() {
    fSkipNextIndent = true;
}

void TdebugOutput::vbeginSection(const char* format, va_list args) {
    if (format && *format) {
        const bool prefixed = takePrefix();
        formatMessage(format, args);
        if (prefixed)
            writePrefix(0);
        reportString();
        // Written on its own so that a title cut to the buffer still ends its line.
        reportString("\n");
    }
    print("{\n");
    fIndentLevel = addLevels(fIndentLevel, 1);
}

void TdebugOutput::vprint(const char* format, va_list args) {
    const bool prefixed = takePrefix();
    formatMessage(format, args);
    if (prefixed)
        writePrefix(0);
    reportString();
}

void TdebugOutput::vprintNoIndent(const char* format, va_list args) {
    formatMessage(format, args);
    reportString();
}

void TdebugOutput::vprintError(const char* format, va_list args) {
    const bool prefixed = takePrefix();
    formatMessage(format, args);
    reportString("ERR: ");
    if (prefixed)
        writePrefix(kErrorTagLength);
    reportString();
}

void TdebugOutput::getName(char* name) const {
    if (!name)
        return;
    const char* fixed = this == theCerr ? "stderr" : this == theCout ? "stdout" : nullptr;
    if (fixed)
        std::snprintf(name, kNameCapacity, "%s", fixed);
    else
        std::snprintf(name, kNameCapacity, "%#" PRIxPTR, reinterpret_cast<uintptr_t>(fStream));
}

void TdebugOutput::reportString(const char* text) {
    if (!text || !fStream)
        return;
    // Unformatted, so that a width or fill left on the stream by its other users is not applied.
    fStream->write(text, static_cast<std::streamsize>(std::strlen(text)));
    fStream->flush();
}

void TdebugOutput::reportString() {
    reportString(fBuffer.get());
}

TdebugOutput& TdebugOutput::sCerr() {
    // Never destroyed: destructors of static objects may still report through it.
    static TdebugOutput* const sink = theCerr = new TdebugOutput(std::cerr, kDefaultBufferSize);
    return *sink;
}

TdebugOutput& TdebugOutput::sCout() {
    static TdebugOutput* const sink = theCout = new TdebugOutput(std::cout, kDefaultBufferSize);
    return *sink;
}

void TdebugOutput::formatMessage(const char* format, va_list args) {
    // vsnprintf keeps at most size - 1 characters and always terminates, but with size 0 it
    // writes nothing at all; clearing first covers that case and a null format.
    fBuffer[0] = '\0';
    if (!format || fBufferSize == 0)
        return;
    if (std::vsnprintf(fBuffer.get(), fBufferSize, format, args) < 0)
        fBuffer[0] = '\0'; // after an encoding error the contents are unspecified
}

bool TdebugOutput::takePrefix() noexcept {
    const bool wanted = fUseIndent && !fSkipNextIndent;
    fSkipNextIndent = false;
    return wanted;
}

void TdebugOutput::writePrefix(int shorten) {
    char deep[kPrefixCapacity];
    const char* prefix;
    if (fIndentLevel > kMaxIndentLevels) {
        // Past the drawable depth the level is spelled out; the prefix has its maximum width.
        const int length = std::snprintf(deep, sizeof deep, "-%d->%s",
                                         fIndentLevel - kMaxIndentLevels, kIndentString);
        deep[std::clamp(length - shorten, 0, static_cast<int>(sizeof deep) - 1)] = '\0';
        prefix = deep;
    } else {
        // Negative levels (more sections closed than opened) draw nothing, like level 0.
        const int width = std::max(kIndentWidth * std::max(fIndentLevel, 0) - shorten, 0);
        prefix = kIndentString + kIndentLength - width;
    }
    if (*prefix)
        reportString(prefix);
}
