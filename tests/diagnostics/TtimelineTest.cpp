// The timeline file read back by an independent JSON reader, Debian's Python json module: the
// file must parse, every event must carry the documented fields, and the durations of each
// timer's events must add up to the total the timer itself reports.
#include <foundation/diagnostics/TdbTrace.h>
#include <foundation/diagnostics/TnestedTimers.h>
#include <foundation/diagnostics/Ttimeline.h>
#include <foundation/diagnostics/timers.h>
#include <foundation/string/Tstring.h>

#include "foundation/diagnostics/timersPrivate.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using foundation::testing::TempDirectory;

// Parses the file with Python's json module and prints one line per event:
// ph|cat|name|tid|ts|dur (dur empty for instants), names with their JSON escapes resolved and
// shown as Python's repr, after checking the fields every event must have.
const char* const kReader = R"PY(
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
assert set(data) == {"traceEvents", "displayTimeUnit"}, data.keys()
for e in data["traceEvents"]:
    for field in ("name", "ph", "pid", "tid"):
        assert field in e, (field, e)
    if e["ph"] == "M":
        print("M|%s|%r|%d||" % (e["name"], e["args"]["name"], e["tid"]))
        continue
    for field in ("cat", "ts"):
        assert field in e, (field, e)
    assert e["ph"] in ("X", "i"), e
    if e["ph"] == "X":
        assert e["dur"] >= 0, e
    print("%s|%s|%r|%d|%r|%s" % (e["ph"], e["cat"], e["name"], e["tid"], e["ts"],
                                 repr(e["dur"]) if e["ph"] == "X" else ""))
)PY";

// One event as the reader prints it. The name field holds Python's repr, so a thread called main
// arrives as 'main' with its quotes, and the tests compare against quoted strings. Metadata lines
// carry no ts or dur, so those fields stay 0.
struct ReadEvent {
    std::string ph, cat, name;
    int tid = 0;
    double ts = 0, dur = 0;
};

// Writes the reader script into the scratch directory, runs python3 on the trace file and turns
// each printed line into a ReadEvent. If the interpreter exits nonzero, for example because an
// assert in the script failed, the test records the failure with Python's stderr. Parsing still
// goes on, and the lines printed before the failure are returned.
std::vector<ReadEvent> readBack(const TempDirectory& dir, const std::string& file) {
    const std::string script = dir.file("reader.py");
    TempDirectory::write(script, kReader);
    const auto result =
        foundation::testing::runProgram("/usr/bin/python3", {script, file}, dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<ReadEvent> events;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|'))
            f.push_back(field);
        // getline drops an empty last field, so an instant line ending in "|" gives five pieces
        // and a metadata line ending in "||" also gives five. Padding to six keeps f[5] readable,
        // and an empty field reads as 0 below.
        f.resize(6);
        ReadEvent e;
        e.ph = f[0];
        e.cat = f[1];
        e.name = f[2];
        e.tid = std::stoi(f[3]);
        e.ts = f[4].empty() ? 0 : std::stod(f[4]);
        e.dur = f[5].empty() ? 0 : std::stod(f[5]);
        events.push_back(e);
    }
    return events;
}

// Each test starts with no nested or interval timers registered. Each ends with recording stopped,
// the timeline cleared and the timers forgotten, so events and totals cannot carry over into the
// next test.
class Ttimeline_ : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::detail::forgetNestedTimers();
        foundation::detail::forgetIntervalTimers();
    }
    void TearDown() override {
        Ttimeline::stop();
        Ttimeline::clear();
        foundation::detail::forgetNestedTimers();
        foundation::detail::forgetIntervalTimers();
    }
};

// Spends some CPU time so that every measured interval has a nonzero length. The volatile
// accumulator keeps the compiler from removing the loop.
void busy() {
    volatile double x = 0;
    for (int i = 0; i < 20000; ++i)
        x = x + std::sqrt(double(i));
}

TEST_F(Ttimeline_, DurationsAddUpToTheTimersTotalsOnePerThreadTrack) {
    TempDirectory dir("timeline");
    Ttimeline::start();
    Ttimeline::setThreadName("main");
    const int frame = TnestedTimers::getIndex("frame", nullptr);
    const int draw = TnestedTimers::getIndex("draw", nullptr);
    // Three frames of two draws each give the three frame events and six draw events that are
    // counted later.
    for (int f = 0; f < 3; ++f) {
        TnestedTimers::startNested(frame);
        for (int d = 0; d < 2; ++d) {
            TnestedTimers::startNested(draw);
            busy();
            TnestedTimers::stopNested();
        }
        TnestedTimers::stopNested();
    }
    timerOn(7);
    timerOn(7); // a recursion: one interval, measured from the first
    busy();
    // The null-named stop only ends the inner recursion level. The outer stop ends the single
    // interval and gives it the name under which its one timer event appears.
    timerOff(7, nullptr);
    timerOff(7, "load");
    // This mark is the one instant event in the file, and it sits on the main thread's track, tid
    // 1.
    TdbTrace::sShowMark(0, Tstring("*"), "frames done");
    // The worker calls no setThreadName, so its track gets a generated name. Its scope adds the
    // one event in the 'worker' category.
    std::thread worker([] {
        TtimelineScope scope("decode", "worker");
        busy();
    });
    worker.join();
    Ttimeline::stop();
    TnestedTimers::startNested(frame); // not recorded: the recording has stopped
    TnestedTimers::stopNested();

    const std::string file = dir.file("trace.json");
    // write returns 0 on success and -1 on failure, as the last test shows.
    ASSERT_EQ(Ttimeline::write(file.c_str()), 0);
    const std::vector<ReadEvent> events = readBack(dir, file);

    // The maps are keyed by category plus the quoted name, for example "nestedTimer/'draw'".
    // Durations are scaled by 1e-6 so they can be compared with getTime.
    std::map<std::string, double> total;
    std::map<std::string, int> count;
    std::map<int, std::string> trackNames;
    int instants = 0;
    for (const ReadEvent& e : events) {
        if (e.ph == "M") {
            trackNames[e.tid] = e.name;
        } else if (e.ph == "X") {
            total[e.cat + "/" + e.name] += e.dur * 1e-6;
            ++count[e.cat + "/" + e.name];
        } else {
            ++instants;
            EXPECT_EQ(e.name, "'frames done'");
            EXPECT_EQ(e.tid, 1);
        }
    }
    EXPECT_EQ(count["nestedTimer/'frame'"], 3);
    EXPECT_EQ(count["nestedTimer/'draw'"], 6);
    EXPECT_EQ(count["timer/'load'"], 1);
    EXPECT_EQ(count["worker/'decode'"], 1);
    EXPECT_EQ(instants, 1);
    // The file gives nanoseconds; the totals are the recorded runs (the fourth frame came after
    // the recording stopped, so the timer's total is less its last interval).
    const double lastFrame = TnestedTimers::getTime(frame, 0) - total["nestedTimer/'frame'"];
    // The timer counted the fourth frame but the file does not hold it, so this difference must be
    // positive.
    EXPECT_GT(lastFrame, 0.0);
    // Every draw ran while recording was on, so their written durations must sum to the timer's
    // own total within 6e-9.
    EXPECT_NEAR(total["nestedTimer/'draw'"], TnestedTimers::getTime(draw, 0), 6e-9);
    // Each frame holds its draws: the timeline nests them by time.
    EXPECT_GT(total["nestedTimer/'frame'"], total["nestedTimer/'draw'"]);
    // Exactly two tracks are expected: tid 1, named by setThreadName, and tid 2 for the worker
    // with a generated name.
    ASSERT_EQ(trackNames.size(), 2u);
    EXPECT_EQ(trackNames[1], "'main'");
    EXPECT_EQ(trackNames[2], "'thread 2'");
    // Every event from the worker's scope must land on the worker's track.
    for (const ReadEvent& e : events) {
        if (e.cat == "worker") {
            EXPECT_EQ(e.tid, 2);
        }
    }
}

// Each name goes through addInterval and write and is decoded by Python's json module. Its repr
// must equal the expected text, and the byte sequences that are not valid UTF-8 must come back as
// replacement characters.
TEST_F(Ttimeline_, NamesThatAreNotPlainTextStillMakeValidJson) {
    TempDirectory dir("timeline");
    Ttimeline::start();
    // Taking t from the timeline's own clock places the intervals inside the recording.
    const double t = Ttimeline::now();
    struct Case {
        const char* name;
        std::string python; // Python's repr of what the reader must get back
    };
    // U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xef\xbf\xbd";
    const Case cases[] = {
        {"quote \" and backslash \\", R"('quote " and backslash \\')"},
        {"tab\tnewline\n", R"('tab\tnewline\n')"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
        {"cut \xc3", "'cut " + r + "'"},
        {"stray \x80\xbf", "'stray " + r + r + "'"},
        {"surrogate \xed\xa0\x80", "'surrogate " + r + r + r + "'"},
        {"beyond \xf4\x90\x80\x80", "'beyond " + r + r + r + r + "'"},
    };
    for (const Case& c : cases)
        Ttimeline::addInterval("names", c.name, t, t + 1e-3);
    // An interval with a null category and a null name is still counted, as eventCount shows
    // below. It never matches the "names" category, yet the file must still parse with it in.
    Ttimeline::addInterval(nullptr, nullptr, t, t);
    Ttimeline::stop();
    const std::string file = dir.file("names.json");
    ASSERT_EQ(Ttimeline::write(file.c_str()), 0);
    const std::vector<ReadEvent> events = readBack(dir, file);
    std::vector<std::string> names;
    for (const ReadEvent& e : events)
        if (e.cat == "names")
            names.push_back(e.name);
    // The names come back in the order they were added, so they can be matched to cases by index.
    ASSERT_EQ(names.size(), std::size(cases));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], cases[i].python) << "case " << i;
    EXPECT_EQ(Ttimeline::eventCount(), std::size(cases) + 1);
}

TEST_F(Ttimeline_, NothingIsRecordedWhileOffAndAnUnwritableFileFails) {
    // With no start call the timeline is not recording, so every source of events below must be
    // ignored.
    Ttimeline::clear();
    EXPECT_FALSE(Ttimeline::isRecording());
    const int slot = TnestedTimers::getIndex("quiet", nullptr);
    TnestedTimers::startNested(slot);
    TnestedTimers::stopNested();
    timerOn(3);
    timerOff(3, "quiet");
    { TtimelineScope scope("quiet"); }
    Ttimeline::addInstant("mark", "quiet", Ttimeline::now());
    // Nested timer, interval timer, scope and instant all ran, and none of them left an event.
    EXPECT_EQ(Ttimeline::eventCount(), 0u);
    EXPECT_EQ(TnestedTimers::getCount(slot, 0), 1.0) << "the timers work as before";

    // A path that cannot be opened and a null path both return -1.
    EXPECT_EQ(Ttimeline::write("/nonexistent-directory/trace.json"), -1);
    EXPECT_EQ(Ttimeline::write(static_cast<const char*>(nullptr)), -1);
    std::ostringstream empty;
    // The stream overload with no events writes an empty traceEvents array followed by the display
    // unit, exactly this text.
    ASSERT_EQ(Ttimeline::write(empty), 0);
    EXPECT_EQ(empty.str(), "{\"traceEvents\":[\n],\"displayTimeUnit\":\"ms\"}\n");
}

} // namespace
