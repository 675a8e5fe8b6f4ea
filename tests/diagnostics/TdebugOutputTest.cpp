// The indenting diagnostic sink: prefixes by level, sections, marks, suppressed prefixes, the cut
// of over-long messages, the argument-list forms, names and the process-wide sinks.
#include <foundation/diagnostics/TdebugOutput.h>

#include <gtest/gtest.h>

#include "tests/testing/stringSink.h"
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using foundation::testing::StringSink;

namespace {

// Builds the indent prefixes: each level adds three spaces.
std::string spaces(size_t n) {
    return std::string(n, ' ');
}
std::string bar(size_t n) {
    return std::string(n, '=');
}

// A sink writing into a string.

// A sink with no stream that records every string it is asked to write, one entry per write.
class RecordingSink : public TdebugOutput {
public:
    // The default buffer of 64 is large enough for every message this sink is given.
    explicit RecordingSink(unsigned bufferSize = 64) : TdebugOutput(bufferSize) {}
    using TdebugOutput::reportString;
    // Each call is kept as its own entry, which shows where the prefix and the message are written
    // separately.
    void reportString(const char* text) override { fWrites.push_back(text); }
    std::vector<std::string> fWrites;
};

// A subclass that relies on the base class with no stream: its output goes nowhere.
class StreamlessSink : public TdebugOutput {
public:
    // A 16-character buffer, and no stream or reportString override. The using declaration exposes
    // the protected buffer so that a formatted message can be read after it has been dropped.
    StreamlessSink() : TdebugOutput(16) {}
    using TdebugOutput::buffer;
};

using ListForm = void (TdebugOutput::*)(const char*, va_list);

// Builds a real va_list so that the v-forms can be called through a member pointer. va_end runs
// after the call returns.
void callWithList(TdebugOutput& out, ListForm form, const char* format, ...) {
    va_list args;
    va_start(args, format);
    (out.*form)(format, args);
    va_end(args);
}

// Points a standard stream at a string for the life of the object.
class Redirect {
public:
    // fText is declared before fSaved, so it already exists when its buffer is swapped into the
    // stream here.
    explicit Redirect(std::ostream& stream)
        : fStream(stream), fSaved(stream.rdbuf(fText.rdbuf())) {}
    ~Redirect() { fStream.rdbuf(fSaved); }
    // A copy would put the saved buffer back twice.
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
    std::string text() const { return fText.str(); }

private:
    std::ostream& fStream;
    std::ostringstream fText;
    std::streambuf* fSaved;
};

// Formats an address as "0x" followed by lowercase hex, the form getName uses for sinks with a
// stream.
std::string addressName(const void* p) {
    std::ostringstream s;
    s << "0x" << std::hex << reinterpret_cast<uintptr_t>(p);
    return s.str();
}

} // namespace

TEST(TdebugOutput, PrefixByLevelForPrintAndPrintError) {
    struct Case {
        int level;
        std::string print, error;
    };
    // Levels 1 to 10 add three spaces each. Past 10 the prefix is "-N->" with N = level − 10, then
    // 30 spaces, so INT_MAX gives -2147483637. An error replaces the first 5 prefix characters
    // with "ERR: ": level 4 leaves 12 − 5 = 7 spaces, and level 1 leaves none. Negative levels get
    // no prefix.
    const Case cases[] = {
        {0, "msg", "ERR: msg"},
        {1, spaces(3) + "msg", "ERR: msg"},
        {2, spaces(6) + "msg", "ERR: " + spaces(1) + "msg"},
        {4, spaces(12) + "msg", "ERR: " + spaces(7) + "msg"},
        {10, spaces(30) + "msg", "ERR: " + spaces(25) + "msg"},
        {11, "-1->" + spaces(30) + "msg", "ERR: -1->" + spaces(25) + "msg"},
        {12, "-2->" + spaces(30) + "msg", "ERR: -2->" + spaces(25) + "msg"},
        {INT_MAX, "-2147483637->" + spaces(30) + "msg", "ERR: -2147483637->" + spaces(25) + "msg"},
        {-3, "msg", "ERR: msg"},
        {INT_MIN, "msg", "ERR: msg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        StringSink sink;
        sink.out.setIndentAbsolute(c.level);
        sink.out.print("%s", "msg");
        EXPECT_EQ(sink.take(), c.print);
        sink.out.printError("m%cg", 's');
        EXPECT_EQ(sink.take(), c.error);
        sink.out.printNoIndent("msg");
        EXPECT_EQ(sink.take(), "msg");
        // Printing never changes the indent.
        EXPECT_EQ(sink.out.indent(), c.level);
    }
}

TEST(TdebugOutput, PrefixAndMessageAreSeparateWrites) {
    RecordingSink sink;
    sink.print("top");
    sink.setIndentAbsolute(12);
    sink.print("x=%d", 1);
    sink.setIndentAbsolute(4);
    sink.printError("e");
    sink.printNoIndent("n");
    sink.reportString(); // the buffer still holds the last message
    // Level 0 writes no prefix at all. The error at level 4 takes three writes: tag, 7 spaces,
    // message. The final entry repeats "n" from the buffer.
    const std::vector<std::string> expected = {
        "top", "-2->" + spaces(30), "x=1", "ERR: ", spaces(7), "e", "n", "n"};
    EXPECT_EQ(sink.fWrites, expected);
}

TEST(TdebugOutput, SectionWritesTitleBracesAndIndentedBody) {
    StringSink sink;
    sink.out.beginSection("x");
    EXPECT_EQ(sink.out.indent(), 1);
    sink.out.print("y\n");
    sink.out.endSection();
    EXPECT_EQ(sink.out.indent(), 0);
    EXPECT_EQ(sink.take(), "x\n{\n   y\n}\n");

    // Nested titles sit at their section's level, with no blanks before the line end; a null or
    // empty title gives the brace alone.
    sink.out.beginSection("outer");
    // The null and empty titles each give a bare brace at their level, and the v-form is used for
    // the empty one.
    sink.out.beginSection("inner %d", 2);
    sink.out.beginSection(nullptr);
    callWithList(sink.out, &TdebugOutput::vbeginSection, "");
    sink.out.print("z\n");
    for (int i = 0; i < 4; ++i)
        sink.out.endSection();
    EXPECT_EQ(sink.take(), "outer\n{\n   inner 2\n   {\n      {\n         {\n            z\n"
                           "         }\n      }\n   }\n}\n");
}

TEST(TdebugOutput, SectionTitleCutToBufferStillEndsItsLine) {
    StringSink sink(4);
    sink.out.beginSection("abcdefgh");
    sink.out.print("body\n");
    sink.out.endSection();
    // With a buffer of 4, "abcdefgh" keeps "abc", which still gets its line end. "body\n" keeps
    // "bod" and loses its newline, so the closing brace follows on the same line.
    EXPECT_EQ(sink.take(), "abc\n{\n   bod}\n");
}

TEST(TdebugOutput, IndentArithmetic) {
    StringSink sink;
    // setIndent is relative: 5 then −2 leaves 3.
    sink.out.setIndent(5);
    sink.out.setIndent(-2);
    EXPECT_EQ(sink.out.indent(), 3);
    sink.out.setIndentAbsolute(7);
    EXPECT_EQ(sink.out.indent(), 7);
    sink.out.setIndentAbsolute(INT_MAX);
    sink.out.setIndent(1);
    sink.out.beginSection(nullptr);
    // Raising past INT_MAX, whether with setIndent or beginSection, leaves the level at INT_MAX.
    EXPECT_EQ(sink.out.indent(), INT_MAX);
    sink.out.setIndentAbsolute(INT_MIN);
    sink.out.setIndent(-1);
    sink.out.endSection();
    EXPECT_EQ(sink.out.indent(), INT_MIN);

    // Closing more sections than were opened draws no prefix and is undone by opening again.
    sink.out.setIndentAbsolute(0);
    // Clears the earlier output before the closing braces are checked.
    sink.take();
    sink.out.endSection();
    sink.out.endSection();
    // Braces at level 0 and −1 draw no prefix, and the level goes below zero.
    EXPECT_EQ(sink.out.indent(), -2);
    sink.out.beginSection("back");
    sink.out.beginSection(nullptr);
    sink.out.print("level %d\n", sink.out.indent());
    // Opening "back" at −2 and a brace at −1 gives both without a prefix, and the print after them
    // is at level 0.
    EXPECT_EQ(sink.take(), "}\n}\nback\n{\n{\nlevel 0\n");
}

TEST(TdebugOutput, PrintMarkCentresTextBetweenBars) {
    struct Case {
        const char* text;
        std::string expected;
    };
    const std::string text74(74, 'x'), text76(76, 'y'), text80(80, 'z');
    // The text is centred between bars with a blank on each side. 7 characters get 35 '=' per side
    // (79 in all) and 2 get 37 (78). 74 get one '=' per side, and 76 or more get only the blanks.
    // No text gives a bar of 78.
    const Case cases[] = {
        {nullptr, bar(78) + "\n"},
        {"", bar(78) + "\n"},
        {"abcdefg", bar(35) + " abcdefg " + bar(35) + "\n"},
        {"ab", bar(37) + " ab " + bar(37) + "\n"},
        {text74.c_str(), "= " + text74 + " =\n"},
        {text76.c_str(), " " + text76 + " \n"},
        {text80.c_str(), " " + text80 + " \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        StringSink sink;
        sink.out.printMark(c.text);
        EXPECT_EQ(sink.take(), c.expected);
    }

    // A mark is a print: it takes the prefix of its level.
    StringSink sink;
    sink.out.setIndent(1);
    sink.out.printMark("abcdefg");
    EXPECT_EQ(sink.take(), spaces(3) + bar(35) + " abcdefg " + bar(35) + "\n");

    EXPECT_EQ(TdebugOutput::kMarkBar, bar(39));
    EXPECT_EQ(TdebugOutput::kTraceBar, bar(76));
}

TEST(TdebugOutput, SkipNextIndentAffectsOnePrintOnly) {
    StringSink sink;
    sink.out.setIndent(1);
    // Only the next prefix is skipped, so "b" still gets its three spaces.
    sink.out.skipNextIndent();
    sink.out.print("a");
    sink.out.print("b");
    EXPECT_EQ(sink.take(), "a   b");

    // printNoIndent leaves the request for the next print.
    sink.out.skipNextIndent();
    // printNoIndent does not use up the skip request.
    sink.out.printNoIndent("n");
    sink.out.print("p");
    sink.out.print("q");
    EXPECT_EQ(sink.take(), "np   q");

    // printError consumes it, but still writes its tag.
    sink.out.setIndentAbsolute(4);
    // At level 4, "e" loses its 7 spaces but keeps the tag, and "f" has both.
    sink.out.skipNextIndent();
    sink.out.printError("e");
    sink.out.printError("f");
    EXPECT_EQ(sink.take(), "ERR: eERR: " + spaces(7) + "f");
}

TEST(TdebugOutput, UseIndentOffDropsEveryPrefix) {
    StringSink sink;
    sink.out.setIndent(2);
    // The level is still tracked while prefixes are off, so it reads 2 afterwards.
    sink.out.setUseIndent(false);
    sink.out.print("a\n");
    sink.out.printError("b\n");
    sink.out.beginSection("s");
    sink.out.print("c\n");
    sink.out.endSection();
    EXPECT_EQ(sink.take(), "a\nERR: b\ns\n{\nc\n}\n");
    EXPECT_EQ(sink.out.indent(), 2);

    // A skip requested while the prefix is off is used up by the next print all the same.
    sink.out.skipNextIndent();
    // The skip is used up by "d" while prefixes are off, so "e" gets its 6 spaces.
    sink.out.print("d");
    sink.out.setUseIndent(true);
    sink.out.print("e");
    EXPECT_EQ(sink.take(), "d" + spaces(6) + "e");
}

TEST(TdebugOutput, CutsOverlongMessagesToTheBuffer) {
    struct Case {
        unsigned bufferSize;
        int level;
        std::string print;   // print at the level
        std::string message; // printNoIndent
    };
    // A buffer of n keeps n − 1 characters, so 0 and 1 keep nothing. The prefix sits outside the
    // buffer and is never cut: level 2 still writes 6 spaces with a buffer of 0.
    const Case cases[] = {
        {0, 0, "", ""},
        {1, 0, "", ""},
        {2, 0, "0", "0"},
        {8, 0, "0123456", "0123456"},
        {16, 0, "0123456789abcde", "0123456789abcde"},
        {17, 0, "0123456789abcdef", "0123456789abcdef"},
        {1024, 0, "0123456789abcdef", "0123456789abcdef"},
        {0, 2, spaces(6), ""}, // the prefix is never cut
        {1, 2, spaces(6), ""},
        {4, 12, "-2->" + spaces(30) + "012", "012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buffer " << c.bufferSize << ", level " << c.level);
        StringSink sink(c.bufferSize);
        sink.out.setIndentAbsolute(c.level);
        sink.out.print("%s%s", "01234567", "89abcdef");
        EXPECT_EQ(sink.take(), c.print);
        sink.out.printNoIndent("%s", "0123456789abcdef");
        EXPECT_EQ(sink.take(), c.message);
    }

    StringSink standard;
    const std::string huge(5000, 'h');
    // With the default buffer, 5000 'h' plus '|' come out as 1023 'h', and the '|' is lost.
    standard.out.print("%s|", huge.c_str());
    EXPECT_EQ(standard.take(), std::string(1023, 'h'));
}

TEST(TdebugOutput, ArgumentListForms) {
    struct Case {
        const char* name;
        ListForm form;
        std::string expected;
        int levelAfter;
    };
    // Each v-form behaves like its variadic form at level 4, 12 spaces. Only vbeginSection raises
    // the level, to 5.
    const Case cases[] = {
        {"vbeginSection", &TdebugOutput::vbeginSection, spaces(12) + "x=3\n" + spaces(12) + "{\n",
         5},
        {"vprint", &TdebugOutput::vprint, spaces(12) + "x=3", 4},
        {"vprintNoIndent", &TdebugOutput::vprintNoIndent, "x=3", 4},
        {"vprintError", &TdebugOutput::vprintError, "ERR: " + spaces(7) + "x=3", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringSink sink;
        sink.out.setIndent(4);
        callWithList(sink.out, c.form, "%s=%d", "x", 3);
        EXPECT_EQ(sink.take(), c.expected);
        EXPECT_EQ(sink.out.indent(), c.levelAfter);
    }
}

TEST(TdebugOutput, WritesIgnoreTheStreamsFormatting) {
    StringSink sink;
    sink.text << std::setw(8) << std::setfill('*');
    // The width of 8 is not used by the sink's write and is still pending for "c", which gets
    // seven '*' of padding.
    sink.out.print("ab");
    sink.text << "c";
    EXPECT_EQ(sink.take(), "ab*******c");
}

TEST(TdebugOutput, StandardSinksAreSharedAndNamed) {
    struct Case {
        const char* name;
        TdebugOutput& (*sink)();
        std::ostream* stream;
    };
    const Case cases[] = {
        {"stderr", &TdebugOutput::sCerr, &std::cerr},
        {"stdout", &TdebugOutput::sCout, &std::cout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TdebugOutput& out = c.sink();
        // Each accessor returns the same object on every call.
        EXPECT_EQ(&out, &c.sink());
        char name[TdebugOutput::kNameCapacity];
        out.getName(name);
        EXPECT_STREQ(name, c.name);

        // The standard sinks write through the stream's current buffer, so swapping that buffer
        // captures their output.
        Redirect capture(*c.stream);
        out.beginSection("to %s", c.name);
        out.print("%d\n", 1024);
        out.endSection();
        EXPECT_EQ(capture.text(), std::string("to ") + c.name + "\n{\n   1024\n}\n");
    }
    EXPECT_NE(&TdebugOutput::sCerr(), &TdebugOutput::sCout());
}

TEST(TdebugOutput, OtherSinksAreNamedByStreamAddress) {
    StringSink sink;
    // A sink on std::cerr that is not the shared one is named by the stream's address, not as
    // stderr.
    TdebugOutput onCerr(std::cerr); // the standard stream, but not the standard sink
    StreamlessSink streamless;
    struct Case {
        const TdebugOutput* out;
        std::string expected;
    };
    const Case cases[] = {
        {&sink.out, addressName(&sink.text)},
        {&onCerr, addressName(&std::cerr)},
        {&streamless, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char name[TdebugOutput::kNameCapacity];
        // Filling the buffer with '#' first means a missing terminator would show in the
        // comparison.
        std::memset(name, '#', sizeof name);
        c.out->getName(name);
        EXPECT_EQ(name, c.expected);
    }

    // With no stream and no override, messages are formatted and dropped.
    streamless.print("%s", "dropped");
    // The message is formatted into the buffer and then goes nowhere, and nothing reaches the
    // string sink.
    EXPECT_STREQ(streamless.buffer(), "dropped");
    EXPECT_EQ(sink.take(), "");
}
