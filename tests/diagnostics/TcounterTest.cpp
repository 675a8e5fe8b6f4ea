// Named counters and their registry: arithmetic, the registry's complaints about misuse, the
// key-matching rule, printing that skips zero counters, and resetting by pattern.
#include <foundation/diagnostics/Tcounter.h>
#include <foundation/diagnostics/TdebugOutput.h>

#include "tests/testing/captureStandardOutput.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

namespace {

using foundation::testing::CaptureStandardOutput;

// Uses the alternate hex form of PRIxPTR so the text carries the 0x prefix, matching the addresses
// in the registry's messages.
std::string hexAddress(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%#" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

// Counters in one object, so that their addresses, and with them the registry order, follow the
// order of the members.
struct Counters {
    Tcounter reads{"reads", "io.read"};
    Tcounter writes{"writes", "io.write"};
    Tcounter pages{"pages", "memory.pages"};
    // An empty key is matched only by an empty pattern, as the key-matching table shows.
    Tcounter unkeyed{"unkeyed", ""};
};

// A null pattern selects the unfiltered overload. Both calls write through TdebugOutput at indent
// level 0.
std::string print(const char* pattern) {
    std::ostringstream text;
    TdebugOutput out(text);
    if (pattern)
        Tcounter::sPrintCounters(pattern, out, 0);
    else
        Tcounter::sPrintCounters(out, 0);
    return text.str();
}

TEST(Tcounter, CountsAndWraps) {
    Tcounter counter("c", "k");
    EXPECT_EQ((++counter).value(), 1);
    // Two decrements from 1 go below zero to -1, so the value is signed.
    EXPECT_EQ((--(--counter)).value(), -1);
    counter.increment(5);
    counter.decrement(2);
    EXPECT_EQ(counter.value(), 2);
    counter.reset();
    // INT32_MAX + 1 wraps to INT32_MIN, and decrementing from there wraps back to INT32_MAX.
    counter.increment(INT32_MAX);
    counter.increment(1);
    EXPECT_EQ(counter.value(), INT32_MIN); // wraps, no overflow
    counter.decrement(1);
    EXPECT_EQ(counter.value(), INT32_MAX);
    counter.reset();
    counter.decrement(LONG_MIN);
    EXPECT_EQ(counter.value(), 0); // LONG_MIN is 0 modulo 2^32
    EXPECT_STREQ(*counter.key(), "k");
}

TEST(Tcounter, RegistersWhileAlive) {
    // Measured first, so the check holds whatever other counters are alive: construction registers
    // each of the four members, and destruction removes them.
    const unsigned before = Tcounter::sCount();
    {
        Counters counters;
        EXPECT_EQ(Tcounter::sCount(), before + 4);
    }
    EXPECT_EQ(Tcounter::sCount(), before);
}

TEST(Tcounter, ReportsRegistryMisuse) {
    Tcounter counter("misused", "m");
    counter.increment(7);
    const std::string address = hexAddress(&counter);
    // Misuse messages go to standard output. Each take() returns only the text written since the
    // previous take.
    CaptureStandardOutput capture;

    Tcounter::sRegisterCounter(nullptr);
    EXPECT_EQ(capture.take(), "Cannot register NULL counter\n");
    Tcounter::sDeregisterCounter(nullptr);
    EXPECT_EQ(capture.take(), "Cannot deregister NULL counter\n");

    // Registering a counter that is already registered prints the complaint followed by the
    // counter's own debug line.
    Tcounter::sRegisterCounter(&counter);
    EXPECT_EQ(capture.take(),
              "Cannot register counter " + address + " twice\nCounter 'misused' : 7\n");

    // The first removal succeeds silently; the second finds no entry and reports it.
    Tcounter::sDeregisterCounter(&counter);
    EXPECT_EQ(capture.take(), "");
    Tcounter::sDeregisterCounter(&counter);
    EXPECT_EQ(capture.take(),
              "Cannot find counter " + address + " to be removed\nCounter 'misused' : 7\n");
    // Registering again ensures the destructor at the end of the test finds an entry to remove.
    Tcounter::sRegisterCounter(&counter); // registered again for its destructor
    EXPECT_EQ(capture.take(), "");
}

TEST(Tcounter, SecondConstructionAtOneAddressIsReportedOnce) {
    alignas(Tcounter) unsigned char storage[sizeof(Tcounter)];
    // Null keys: overwriting the first counter must not lose an owned string.
    Tcounter* first = new (storage) Tcounter("first", nullptr);
    CaptureStandardOutput capture;
    // Constructing over live storage without destroying it registers the same address a second
    // time, which reports the duplicate.
    Tcounter* second = new (storage) Tcounter("second", nullptr);
    EXPECT_EQ(capture.take(),
              "Cannot register counter " + hexAddress(storage) + " twice\nCounter 'second' : 0\n");
    EXPECT_EQ(first, second);
    const unsigned registered = Tcounter::sCount();
    // One destructor call for the two constructions, leaving exactly one fewer registered counter.
    second->~Tcounter();
    EXPECT_EQ(capture.take(), ""); // the one entry is removed once
    EXPECT_EQ(Tcounter::sCount(), registered - 1);
}

TEST(Tcounter, NullNameIsEmpty) {
    Tcounter counter(nullptr, nullptr);
    std::ostringstream text;
    TdebugOutput out(text);
    counter.debug(out, 0);
    EXPECT_EQ(text.str(), "Counter '' : 0\n");
    EXPECT_TRUE(counter.key().isEmpty());
}

TEST(Tcounter, DebugMeWritesToStandardError) {
    Tcounter counter("errs", "e");
    counter.increment(3);
    std::ostringstream text;
    // std::cerr is restored before the text is checked, so it does not keep pointing at the local
    // stream's buffer after that stream goes away.
    std::streambuf* saved = std::cerr.rdbuf(text.rdbuf());
    Tcounter::debugMe(counter, 0);
    std::cerr.rdbuf(saved);
    EXPECT_EQ(text.str(), "Counter 'errs' : 3\n");
}

// Covers the matching rule: a pattern must match the whole key unless it is anchored with ^ or $,
// in which case it is used as written. An invalid pattern such as "[" is treated as a non-match.
TEST(Tcounter, KeyMatchingRule) {
    struct Case {
        const char* key;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "x", false},
        {"x", "", false},
        {"io.read", "io\\..*", true},
        {"io.read", "io", false}, // the whole key must match
        {"io.read", "^io", true}, // anchored at one end: used as written
        {"io.read", "read$", true},
        {"memory", "m(e|a)mory", true},
        {"memory", "[", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " ~ " + c.pattern);
        EXPECT_EQ(Tcounter::sKeyMatches(Tstring(c.key), Tstring(c.pattern)), c.matches);
    }
}

TEST(Tcounter, PrintingSkipsZeroCounters) {
    const unsigned others = Tcounter::sCount();
    // "searching 4" in the expected texts is the registry size, so any other live counter would
    // change every expected string.
    ASSERT_EQ(others, 0u) << "these golden texts assume no other live counter";
    Counters counters;
    counters.reads.increment(3);
    counters.pages.increment(12);
    counters.unkeyed.increment(1);
    // writes stays 0: it matches "io.*" but is not printed

    EXPECT_EQ(print("io.*"), "Counters matching io.* (searching 4...)\n"
                             "{\n"
                             "   Counter 'reads' : 3\n"
                             "}\n");
    // An empty pattern matches only the empty key, so only 'unkeyed' is printed.
    EXPECT_EQ(print(""), "Counters matching  (searching 4...)\n"
                         "{\n"
                         "   Counter 'unkeyed' : 1\n"
                         "}\n");
    EXPECT_EQ(print("nothing"), "Counters matching nothing (searching 4...)\n{\n}\n");
    // Without a pattern every nonzero counter is printed, in member order; writes is skipped
    // because it is zero.
    EXPECT_EQ(print(nullptr), "All Counters (searching 4...)\n"
                              "{\n"
                              "   Counter 'reads' : 3\n"
                              "   Counter 'pages' : 12\n"
                              "   Counter 'unkeyed' : 1\n"
                              "}\n");

    std::ostringstream text;
    TdebugOutput out(text);
    // Exercises the Tstring overload, which should give the same output as the C-string form.
    Tcounter::sPrintCounters(Tstring("memory\\..*"), out, 0);
    EXPECT_EQ(text.str(), "Counters matching memory\\..* (searching 4...)\n"
                          "{\n"
                          "   Counter 'pages' : 12\n"
                          "}\n");
}

TEST(Tcounter, ResettingByPattern) {
    ASSERT_EQ(Tcounter::sCount(), 0u) << "these golden texts assume no other live counter";
    Counters counters;
    counters.reads.increment(3);
    counters.writes.increment(-4);
    counters.pages.increment(12);
    CaptureStandardOutput capture;

    // Resetting writes only a header to standard output, and it zeroes every matching counter,
    // including the negative writes.
    Tcounter::sResetCounters("io\\..*");
    EXPECT_EQ(capture.take(), "Resetting counters matching io\\..* (searching 4...)\n");
    EXPECT_EQ(counters.reads.value(), 0);
    EXPECT_EQ(counters.writes.value(), 0); // reset whatever its value
    EXPECT_EQ(counters.pages.value(), 12);

    counters.reads.increment(1);
    Tcounter::sResetCounters(Tstring("page"));
    EXPECT_EQ(capture.take(), "Resetting counters matching page (searching 4...)\n");
    // "page" does not match the whole key "memory.pages", so pages keeps its 12.
    EXPECT_EQ(counters.pages.value(), 12); // "page" must match the whole key

    // Without a pattern every counter is reset, including the 1 added to reads above.
    Tcounter::sResetCounters();
    EXPECT_EQ(capture.take(), "Reset all Counters (searching 4...)\n");
    EXPECT_EQ(counters.reads.value(), 0);
    EXPECT_EQ(counters.pages.value(), 0);
}

} // namespace
