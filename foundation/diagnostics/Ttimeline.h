// Ttimeline: a recording of where the time went, written as a Chrome trace-event file, the JSON
// format that Perfetto and chrome://tracing open. While it records, every interval the nested
// timers and the interval timers complete becomes a complete event on the track of the thread
// that timed it, each trace marker an instant event, and scopes of the caller's own
// (TtimelineScope) intervals too; a user then looks at the intervals laid out in time instead of
// reading the timers' tree. Events take their times from the timers' own clock, so an event's
// duration is exactly the interval its timer added to its total. Recording is off by default and
// costs one flag test per timer stop while off; events from several threads are kept under a lock.
#pragma once

#include <foundation/core/api.h>

#include <cstddef>
#include <iosfwd>

/// The process-wide timeline recording.
class FOUNDATION_API Ttimeline {
public:
    Ttimeline() = delete;

    /// Drops what was recorded and starts recording; times count from now.
    static void start();
    /// Stops recording; what was recorded stays until the next start or clear.
    static void stop() noexcept;
    static bool isRecording() noexcept;
    /// Drops what was recorded.
    static void clear();
    /// The number of events recorded (thread names not counted).
    static size_t eventCount();

    /// The timers' clock, in seconds (the origin is arbitrary).
    static double now() noexcept;
    /// Records, while recording, an interval of `name` in `category` from `begin` to `end` (the
    /// timers' clock) on the calling thread's track. Null texts record "".
    static void addInterval(const char* category, const char* name, double begin, double end);
    /// Records, while recording, an instant event at `at` on the calling thread's track.
    static void addInstant(const char* category, const char* name, double at);
    /// Names the calling thread's track (by default "thread N", the first thread to record an
    /// event being 1).
    static void setThreadName(const char* name);

    /// Writes the recording as one JSON object {"traceEvents": [...], "displayTimeUnit": "ms"}:
    /// for each thread a "thread_name" metadata event, then the events in the order recorded,
    /// each with "name", "cat", "ph" ("X" intervals, "i" instants), "ts" (microseconds since
    /// start, to the nanosecond), "dur" (intervals), "pid" and "tid". Texts are escaped, and bytes
    /// that are not UTF-8 become U+FFFD, so the file is always valid JSON. 0, or -1 when the
    /// stream or file cannot be written.
    static int write(std::ostream& out);
    static int write(const char* path);
};

/// Records its own lifetime as an interval on the calling thread's track while the timeline
/// records (at its end: a scope begun before start() is not recorded).
class FOUNDATION_API TtimelineScope {
public:
    /// `name` and `category` must outlive the scope (string literals, typically).
    explicit TtimelineScope(const char* name, const char* category = "scope") noexcept;
    ~TtimelineScope();
    TtimelineScope(const TtimelineScope&) = delete;
    TtimelineScope& operator=(const TtimelineScope&) = delete;

private:
    const char* fName;
    const char* fCategory;
    double fBegin;
};
