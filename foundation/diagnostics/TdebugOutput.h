// TdebugOutput: the indenting text sink that diagnostic dumps, reporters and traces write to.
// Each message is formatted with printf rules into one buffer of fixed size owned by the sink
// and cut to fit, so a runaway message can never overrun it; sections and banner marks give the
// output its shape. Every write ends in the virtual reportString, which is the one place a
// subclass (a file sink, say) has to change to send the text somewhere else.
#pragma once

#include <foundation/core/api.h>

#include <cstdarg>
#include <cstdint>
#include <iosfwd>
#include <memory>

/// Indenting diagnostic sink on an output stream. Messages are written with an indentation
/// prefix of three spaces per level; sections open a brace and indent what follows.
/// Not thread safe: a sink, including the process-wide ones, belongs to one thread at a time.
class FOUNDATION_API TdebugOutput {
public:
    /// The blanks the indentation prefix is cut from: 30 spaces.
    static constexpr char kIndentString[] = "                              ";
    /// Spaces per indentation level.
    static constexpr int kIndentWidth = 3;
    /// Levels drawn as spaces; deeper levels are written as "-<level - 10>->" and 30 spaces.
    static constexpr int kMaxIndentLevels = 10;
    /// The bar of printMark: 39 "=" characters.
    static constexpr char kMarkBar[] = "=======================================";
    /// The bar that frames trace markers: 76 "=" characters.
    static constexpr char kTraceBar[] =
        "============================================================================";
    /// The smallest buffer getName may be given.
    static constexpr unsigned kNameCapacity = 32;
    /// The buffer size of the process-wide sinks and the default of the constructor.
    static constexpr unsigned kDefaultBufferSize = 1024;

    /// A sink writing to `stream`, which must outlive it. A message keeps at most
    /// `bufferSize` - 1 characters (the buffer also holds the terminating NUL); the rest is cut.
    /// Sizes 0 and 1 are allowed and cut every message to nothing, though prefixes still appear.
    explicit TdebugOutput(std::ostream& stream, unsigned bufferSize = kDefaultBufferSize);
    virtual ~TdebugOutput();
    TdebugOutput(const TdebugOutput&) = delete;
    TdebugOutput& operator=(const TdebugOutput&) = delete;

    /// Opens a section: when `format` is neither null nor empty, prints the formatted title and a
    /// line end at the current level; then prints "{\n" and indents one level more. The line end
    /// of the title survives a cut title.
    virtual void beginSection(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Closes a section: indents one level less, then prints "}\n".
    virtual void endSection();
    /// Writes the indentation prefix (unless suppressed, see skipNextIndent and setUseIndent),
    /// then the message formatted with printf rules and cut to the buffer. A null format gives
    /// an empty message.
    virtual void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Writes the formatted message with no prefix; leaves a pending skipNextIndent in place.
    virtual void printNoIndent(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Writes "ERR: ", then the indentation prefix shortened by 5 characters (so that the
    /// message lines up with the messages of print), then the formatted message. "ERR: " is
    /// written even when the prefix is suppressed.
    virtual void printError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Prints a banner line, with the indentation prefix like print. With no text (null or
    /// empty) it is two 39-character bars and a line end; with text it is the text between two
    /// bars each shortened by length / 2 + 1 characters (never below empty) and one space on
    /// either side, so that the line stays about 80 characters wide.
    virtual void printMark(const char* text);
    /// Turns the indentation prefix on or off; while off, print and printError write none.
    virtual void setUseIndent(bool on);
    /// Adds `delta` (which may be negative) to the indentation level, saturating at the limits
    /// of int.
    virtual void setIndent(int delta);
    /// Sets the indentation level. Negative levels are kept (so that balanced changes return
    /// to where they started) but draw no prefix, like level 0.
    virtual void setIndentAbsolute(int level);
    /// The current indentation level.
    virtual int indent();
    /// Suppresses the prefix of the next print or printError only. That next call clears the
    /// request even when the prefix is off anyway (setUseIndent(false)).
    virtual void skipNextIndent();
    /// beginSection with an argument list; `args` is consumed.
    virtual void vbeginSection(const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));
    /// print with an argument list; `args` is consumed.
    virtual void vprint(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    /// printNoIndent with an argument list; `args` is consumed.
    virtual void vprintNoIndent(const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));
    /// printError with an argument list; `args` is consumed.
    virtual void vprintError(const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));
    /// Writes the sink's name into `name`, which must hold at least kNameCapacity (32)
    /// characters: "stderr" for sCerr(), "stdout" for sCout(), otherwise the stream's address
    /// in "%#x" form over the full pointer width ("0x7ffc12345678"; a null stream gives "0").
    virtual void getName(char* name) const;
    /// Writes `text` to the stream and flushes it. Nothing happens for a null text or when the
    /// sink has no stream.
    virtual void reportString(const char* text);
    /// Writes the message buffer through reportString(const char*).
    virtual void reportString();

    /// The process-wide sink on the standard error stream, 1024-byte buffer. Created on first
    /// use and never destroyed, so it stays usable while static objects are destroyed.
    static TdebugOutput& sCerr();
    /// The process-wide sink on the standard output stream; otherwise as sCerr().
    static TdebugOutput& sCout();

protected:
    /// A sink with no stream, for subclasses that write elsewhere by overriding reportString,
    /// or that attach a stream later with setStream.
    explicit TdebugOutput(unsigned bufferSize);

    /// The stream written to; null when there is none.
    std::ostream* stream() const noexcept { return fStream; }
    /// Attaches a stream (not owned), or detaches it with null.
    void setStream(std::ostream* stream) noexcept { fStream = stream; }
    /// The last formatted message, always NUL-terminated.
    const char* buffer() const noexcept { return fBuffer.get(); }
    /// The buffer size given at construction.
    unsigned bufferSize() const noexcept { return fBufferSize; }

private:
    // Formats into the buffer, cutting what does not fit.
    void formatMessage(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Whether print and printError should write the prefix now; consumes a pending skip.
    bool takePrefix() noexcept;
    // Writes the indentation prefix with its last `shorten` characters dropped.
    void writePrefix(int shorten);

    std::ostream* fStream;
    std::unique_ptr<char[]> fBuffer;
    unsigned fBufferSize;
    int32_t fIndentLevel = 0;
    bool fUseIndent = true;
    bool fSkipNextIndent = false;
};
