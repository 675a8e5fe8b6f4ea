// TdbTrace: named trace objects with a level and a key, gathered in a process-wide registry whose
// status and destinations can be changed while the program runs, from a command file
// ("debug.cmd") or by calls. In this build a trace never reports on its own (on() is false); the
// registry, its listings, markers and the command file all work. Outputs that traces own are
// counted across traces, so one sink handed to several traces is destroyed exactly once.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

#include <cstdint>
#include <iosfwd>

class TdebugOutput;
class TdbTrace;

/// The trace registry's array: pointers to the registered traces, in registration order.
FOUNDATION_TYPED_ARRAY(TdbTraceArray, TdbTrace*);

/// A named trace with a level, a key, a status and an output.
class FOUNDATION_API TdbTrace {
public:
    /// The longest command-file line read, in characters; the rest of a longer line is dropped.
    static constexpr unsigned kMaxCommandLine = 499;
    /// The command file that sSignalHandler reads from the current directory.
    static constexpr char kCommandFile[] = "debug.cmd";

    /// Registers a trace with `level` and `key` writing to `output` (null means the standard
    /// error sink). With `ownsOutput` the trace takes a share of `output` and destroys it when
    /// the last trace holding a share lets it go (see setOutput).
    TdbTrace(short level, const char* key, TdebugOutput* output = nullptr, bool ownsOutput = false);
    TdbTrace(short level, const Tstring& key, TdebugOutput* output = nullptr,
             bool ownsOutput = false);
    /// Lets go of an owned output and leaves the registry.
    ~TdbTrace();
    TdbTrace(const TdbTrace&) = delete;
    TdbTrace& operator=(const TdbTrace&) = delete;

    short level() const noexcept { return fLevel; }
    void setLevel(short level) noexcept { fLevel = level; }
    const Tstring& key() const noexcept { return fKey; }
    void setKey(const Tstring& key) { fKey = key; }
    /// The output, or TdebugOutput::sCerr() when none is set.
    TdebugOutput* output() const;
    /// The output as set: null when the trace writes to the standard error sink by default.
    TdebugOutput* storedOutput() const noexcept { return fOutput; }
    /// Whether the trace holds a share of its output.
    bool ownsOutput() const noexcept { return fOwnsOutput; }
    /// Replaces the output. With `owns` the trace takes a share of `output`: an output is
    /// destroyed when the last trace holding a share of it lets it go (by another setOutput or
    /// its destruction), so the same output may be handed with `owns` to any number of traces.
    /// The process-wide standard sinks are never destroyed. Setting the output a trace already
    /// has keeps it alive.
    void setOutput(TdebugOutput* output, bool owns);
    /// The status set by sSetStatus (initially false).
    bool status() const noexcept { return fStatus; }

    /// Whether the trace reports: false in this build, whatever its status.
    bool on() const noexcept { return false; }
    /// The trace's indentation: 0 in this build.
    int indent() const noexcept { return 0; }

    /// Same level and key.
    bool operator==(const TdbTrace& other) const noexcept;
    bool operator!=(const TdbTrace& other) const noexcept { return !(*this == other); }
    /// By key (unsigned byte order), then by level.
    bool operator<(const TdbTrace& other) const noexcept;
    bool operator<=(const TdbTrace& other) const noexcept { return !(other < *this); }
    bool operator>(const TdbTrace& other) const noexcept { return other < *this; }
    bool operator>=(const TdbTrace& other) const noexcept { return !(*this < other); }

    /// Creates the registry once.
    static void sInitialize();
    /// Appends to `result` every registered trace whose level does not exceed `level` (every
    /// level when `level` <= 0) and whose key equals `key` (every key when `key` is empty).
    static void sGetMatches(TdbTraceArray& result, short level, const Tstring& key);
    /// Sets the status of every match; each change is reported on standard output as
    /// "Changed status of <key>, <level> from <TRUE|FALSE> to <TRUE|FALSE>".
    static void sSetStatus(short level, const Tstring& key, bool on);
    static void sSetStatus(short level, const char* key, bool on);
    /// Sets the output of every match (with `owns` each match takes a share, see setOutput) and
    /// reports each trace whose output changes on standard output as
    /// "Changed output of <key>, <level> from '<old name>' to <new name>". An owned output that
    /// no trace takes is destroyed at once.
    static void sSetOutput(short level, const Tstring& key, TdebugOutput* output, bool owns);
    /// Lists the matches on standard output: a count line, the traces that are on and, with
    /// `showOff`, those that are off (level, output name and key, tab-separated).
    static void sShowStatus(short level, const Tstring& key, bool showOff);
    /// Prints `text` between two 76-character bars on the output of every match.
    static void sPrintMarker(short level, const Tstring& key, const Tstring& text);
    /// printMark(text) once on each distinct output set on a match; traces on the standard
    /// error sink by default get no mark.
    static void sShowMark(short level, const Tstring& key, const char* text);

    /// Reads and applies "debug.cmd" in the current directory (see sApplyCommandFile).
    static void sSignalHandler();
    /// Reads and applies the command file `path`. When it cannot be opened, writes
    /// "File <path> does not exist" and a line end to standard output and returns -1; else 0.
    static int sApplyCommandFile(const char* path);
    /// Applies every line of `in` as a command-file line. Lines are read up to 499 characters
    /// (the rest of a longer line is dropped, never read as a line of its own); a trailing
    /// carriage return and anything from a NUL on are ignored. Words are separated by blanks and
    /// tabs: "on <level> <key>", "off <level> <key>", "file <destination> <level> <key>" (the
    /// destination "stderr"/"cerr" and "stdout"/"cout" name the standard sinks, any other word a
    /// file sink). Another first word is reported on standard error with
    /// "Unrecognized debug keyword '<word>'"; blank lines, lines lacking the level or the key
    /// and levels that are not decimal numbers are ignored. Levels beyond the range of a short
    /// are clamped to it.
    static void sReadCommands(std::istream& in);

    /// Makes the output for the destination word `name` of a "file" command (not a standard
    /// sink's name); the sink is handed to the matching traces with `owns`.
    using FileOutputMaker = TdebugOutput* (*)(const char* name);
    /// Replaces the maker of file outputs (null restores the default, a TdebugOutputFile with a
    /// 1024-byte buffer) and returns the previous maker. Lets tests and tools keep command
    /// files from writing where they say.
    static FileOutputMaker sSetFileOutputMaker(FileOutputMaker maker);

    /// The registry: every live trace in registration order; null until the first trace.
    static TdbTraceArray* fsInfo;

private:
    // Gives up this trace's share of its output, destroying the output when it was the last.
    void releaseOutput() noexcept;
    // Applies one command line (NUL-terminated, at most kMaxCommandLine characters).
    static void applyCommand(const char* line);

    short fLevel;
    Tstring fKey;
    TdebugOutput* fOutput = nullptr;
    bool fStatus = false;
    uint8_t fOwnsOutput = 0;
};
