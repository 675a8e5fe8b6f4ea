// The events live in one process-wide list under a mutex: recording is a diagnostic mode, where a
// lock per event is cheap beside the work being timed, and one list keeps the order in which
// events were recorded. A thread's track number is given on its first event of a recording.
#include <foundation/diagnostics/Ttimeline.h>

#include "foundation/platform/clock.h"
#include "foundation/platform/process.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct Event {
    std::string fCategory;
    std::string fName;
    double fBegin; // seconds of the timers' clock
    double fEnd;   // the same as fBegin for an instant
    unsigned fTrack;
    bool fInstant;
};

struct Track {
    unsigned fNumber;
    std::string fName;
};

struct Recording {
    std::mutex fMutex;
    std::vector<Event> fEvents;
    std::unordered_map<std::thread::id, Track> fTracks;
    std::vector<std::thread::id> fTrackOrder;
    double fOrigin = 0;
};

std::atomic<bool> theRecordingFlag{false};

// Built on first use and never destroyed, so that timers stopped by static destructors at exit
// still find it.
Recording& recording() {
    static Recording* const theRecording = new Recording;
    return *theRecording;
}

// The calling thread's track; the recording's mutex is held.
Track& trackOfThisThread(Recording& r) {
    const std::thread::id id = std::this_thread::get_id();
    auto found = r.fTracks.find(id);
    if (found == r.fTracks.end()) {
        const unsigned number = unsigned(r.fTracks.size()) + 1;
        found = r.fTracks.emplace(id, Track{number, "thread " + std::to_string(number)}).first;
        r.fTrackOrder.push_back(id);
    }
    return found->second;
}

void record(const char* category, const char* name, double begin, double end, bool instant) {
    if (!theRecordingFlag.load(std::memory_order_relaxed))
        return;
    // Timers stop in destructors and noexcept code: an event that cannot be stored for want of
    // memory is dropped rather than thrown.
    try {
        Recording& r = recording();
        std::lock_guard<std::mutex> guard(r.fMutex);
        const unsigned track = trackOfThisThread(r).fNumber;
        r.fEvents.push_back(
            Event{category ? category : "", name ? name : "", begin, end, track, instant});
    } catch (const std::bad_alloc&) {
    }
}

// `text` as a JSON string: quotes, backslashes and control characters escaped; bytes that do not
// form UTF-8 (stray continuation bytes, cut or overlong sequences, surrogates, values beyond
// U+10FFFF) replaced by U+FFFD, which JSON readers require.
void writeJsonString(std::ostream& out, const std::string& text) {
    out << '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            out << '\\' << char(c);
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out << escaped;
            ++i;
        } else if (c < 0x80) {
            out << char(c);
            ++i;
        } else {
            size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            if (c > 0xF4)
                length = 0;
            bool valid = length > 0 && i + length <= n;
            for (size_t k = 1; valid && k < length; ++k)
                valid = (bytes[i + k] & 0xC0) == 0x80;
            if (valid && length == 3) {
                // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
                valid = !(c == 0xE0 && bytes[i + 1] < 0xA0) && !(c == 0xED && bytes[i + 1] >= 0xA0);
            } else if (valid && length == 4) {
                // No overlong forms (F0 80..8F) and nothing beyond U+10FFFF (F4 90..BF).
                valid = !(c == 0xF0 && bytes[i + 1] < 0x90) && !(c == 0xF4 && bytes[i + 1] >= 0x90);
            }
            if (valid) {
                out.write(text.data() + i, std::streamsize(length));
                i += length;
            } else {
                out << "\\ufffd";
                ++i;
            }
        }
    }
    out << '"';
}

// Microseconds to the nanosecond: enough for the timers' clock, short enough to read.
std::string microseconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds * 1e6);
    return text;
}

} // namespace

void Ttimeline::start() {
    Recording& r = recording();
    std::lock_guard<std::mutex> guard(r.fMutex);
    r.fEvents.clear();
    r.fTracks.clear();
    r.fTrackOrder.clear();
    r.fOrigin = now();
    theRecordingFlag.store(true);
}

void Ttimeline::stop() noexcept {
    theRecordingFlag.store(false);
}

bool Ttimeline::isRecording() noexcept {
    return theRecordingFlag.load(std::memory_order_relaxed);
}

void Ttimeline::clear() {
    Recording& r = recording();
    std::lock_guard<std::mutex> guard(r.fMutex);
    r.fEvents.clear();
}

size_t Ttimeline::eventCount() {
    Recording& r = recording();
    std::lock_guard<std::mutex> guard(r.fMutex);
    return r.fEvents.size();
}

double Ttimeline::now() noexcept {
    return foundation::platform::monotonicSeconds();
}

void Ttimeline::addInterval(const char* category, const char* name, double begin, double end) {
    record(category, name, begin, end, false);
}

void Ttimeline::addInstant(const char* category, const char* name, double at) {
    record(category, name, at, at, true);
}

void Ttimeline::setThreadName(const char* name) {
    Recording& r = recording();
    std::lock_guard<std::mutex> guard(r.fMutex);
    trackOfThisThread(r).fName = name ? name : "";
}

int Ttimeline::write(std::ostream& out) {
    Recording& r = recording();
    std::lock_guard<std::mutex> guard(r.fMutex);
    const int pid = foundation::platform::processId();
    out << "{\"traceEvents\":[";
    bool first = true;
    auto separate = [&] {
        out << (first ? "\n" : ",\n");
        first = false;
    };
    for (const std::thread::id& id : r.fTrackOrder) {
        const Track& track = r.fTracks.at(id);
        separate();
        out << "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":" << pid
            << ",\"tid\":" << track.fNumber << ",\"args\":{\"name\":";
        writeJsonString(out, track.fName);
        out << "}}";
    }
    for (const Event& event : r.fEvents) {
        separate();
        out << "{\"name\":";
        writeJsonString(out, event.fName);
        out << ",\"cat\":";
        writeJsonString(out, event.fCategory);
        out << ",\"ph\":\"" << (event.fInstant ? "i" : "X")
            << "\",\"ts\":" << microseconds(event.fBegin - r.fOrigin);
        if (event.fInstant)
            out << ",\"s\":\"t\"";
        else
            out << ",\"dur\":" << microseconds(event.fEnd - event.fBegin);
        out << ",\"pid\":" << pid << ",\"tid\":" << event.fTrack << "}";
    }
    out << "\n],\"displayTimeUnit\":\"ms\"}\n";
    out.flush();
    return out ? 0 : -1;
}

int Ttimeline::write(const char* path) {
    if (!path)
        return -1;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return -1;
    if (write(file) != 0)
        return -1;
    file.close();
    return file ? 0 : -1;
}

TtimelineScope::TtimelineScope(const char* name, const char* category) noexcept
    : fName(name), fCategory(category), fBegin(Ttimeline::now()) {}

TtimelineScope::~TtimelineScope() {
    if (Ttimeline::isRecording())
        Ttimeline::addInterval(fCategory, fName, fBegin, Ttimeline::now());
}
