// Pipes to commands: a command run by the shell with its standard output or its standard input
// on a stream of ours, as popen gives, through the same process services the chunk library uses
// for its "pipe:" names. Writes to a command that has gone never raise SIGPIPE (they fail with
// the stream's error instead), and closing waits for the command and gives its exit status.
#pragma once

#include <foundation/core/api.h>

#include <cstdio>

/// One command with a pipe to it or from it.
class FOUNDATION_API TcommandPipe {
public:
    TcommandPipe() noexcept = default;
    /// Closes the pipe and waits for the command when it is still open.
    ~TcommandPipe();
    TcommandPipe(const TcommandPipe&) = delete;
    TcommandPipe& operator=(const TcommandPipe&) = delete;

    /// Runs `command` with /bin/sh -c: mode "r" reads its standard output, "w" writes its standard
    /// input (a "b" after it is accepted and changes nothing). 0; -1 when a pipe is open already,
    /// for a null or empty command or another mode, or when the command cannot be started.
    int open(const char* command, const char* mode);
    /// The stream (null when nothing is open). The pipe owns it: do not fclose it.
    std::FILE* stream() const noexcept { return fStream; }
    /// Whether a command is open.
    bool isOpen() const noexcept { return fStream != nullptr; }
    /// Closes the stream and waits for the command: its exit status, 128 + the signal number
    /// when a signal ended it, or -1 when nothing was open or it cannot be waited for.
    int close();

private:
    std::FILE* fStream = nullptr;
    int fPid = -1;
};
