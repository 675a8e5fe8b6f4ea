// TdebugOutputFile: a debug sink that writes to a named file. The file is opened on the first
// write, not at construction, so that a sink that is set up but never used leaves no empty file
// behind; once closed, the next opening appends, so that a trace file can be closed to be read and
// then continued.
#pragma once

#include <foundation/core/api.h>
#include <foundation/diagnostics/TdebugOutput.h>

#include <fstream>
#include <string>

/// A TdebugOutput writing to a file that it opens lazily. A file that cannot be opened leaves the
/// sink unopened and its output is dropped; every later write tries again.
class FOUNDATION_API TdebugOutputFile : public TdebugOutput {
public:
    /// The open states: never opened, open, closed after having been open.
    enum state : int { kNeverOpened = 0, kOpen = 1, kClosed = 2 };

    /// A sink on the file `fileName` (copied; null is taken as an empty name, which never
    /// opens), formatting each message in a buffer of `bufferSize` bytes. Nothing is opened yet.
    explicit TdebugOutputFile(const char* fileName, unsigned bufferSize = kDefaultBufferSize);
    /// Closes the file.
    ~TdebugOutputFile() override;

    /// Opens the file for writing: truncated on the first opening, appended to when it was closed
    /// before, and also on a first opening when another live sink has opened the same file (by
    /// identity: "log", "./log" and a link to it are one file), so that two sinks on one file
    /// interleave their text rather than overwrite each other. Every write goes to the end of the
    /// file. Does nothing when it is open. Returns 0 when the file is open afterwards, -1 when
    /// it could not be opened (the state is then unchanged).
    int open();
    /// Closes the file (state kClosed) and detaches it from the sink. Does nothing unless open.
    void close();
    /// kNeverOpened, kOpen or kClosed.
    int openState() const noexcept { return fState; }
    /// The file name as given.
    const char* fileName() const noexcept { return fFileName.c_str(); }

    /// Writes the file name into `name`, cut to kNameCapacity - 1 characters (the caller's buffer
    /// holds kNameCapacity); fileName() gives the whole name.
    void getName(char* name) const override;
    /// Opens the file when it is not open (appending when it was closed), then writes `text` and
    /// flushes; the text is dropped when the file cannot be opened.
    void reportString(const char* text) override;
    /// Writes the message buffer through reportString(const char*).
    void reportString() override;

private:
    std::string fFileName;
    std::ofstream fFile;
    int fState = kNeverOpened;
};
