// Descriptors, child processes, temporary files, mapped files and host look-up for the chunk-file
// name forms. Every stream handed out here is a stdio stream, so the chunk-file library keeps one
// stream type; streams over pipes and devices write through a function that keeps SIGPIPE from
// ending the process (the failed write reports EPIPE instead).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace foundation::platform {

/// What a descriptor refers to.
struct DescriptorInfo {
    enum Kind { kRegular, kDirectory, kStream, kOther } fKind = kOther;
    int64_t fSize = -1;  // regular files
    int64_t fOffset = 0; // current offset of a regular file
};

/// Describes an open descriptor; false (errno set) when it is not open.
bool describeDescriptor(int fd, DescriptorInfo& info);

/// Describes the file at `path` without opening it; false (errno set) when it does not exist.
bool describePath(const char* path, DescriptorInfo& info);

/// A stdio stream over `fd` with mode "rb", "wb" or "r+b"; closing the stream closes `fd`. A
/// regular file gets an ordinary stream; pipes and devices get one whose writes never raise
/// SIGPIPE and whose reads and writes retry interruptions. Null (errno set) on failure.
std::FILE* streamOnDescriptor(int fd, const char* mode);

/// The descriptor of a stdio stream.
int descriptorOf(std::FILE* stream);

/// A duplicate of `fd` that is closed in children; -1 (errno set) on failure.
int duplicateDescriptor(int fd);

/// Closes a descriptor.
void closeDescriptor(int fd);

/// Whether `fd` is a terminal.
bool isTerminal(int fd);

/// A running child process and the parent's ends of its pipes (-1 when not asked for). The
/// descriptors are closed in every other child the process starts.
struct Child {
    int fPid = -1;
    int fToChild = -1;   // writes reach the child's standard input
    int fFromChild = -1; // reads come from the child's standard output
};

/// Starts `argv[0]` (looked up on PATH when it has no '/') with the given arguments, its standard
/// input and/or output connected to pipes. 0, or the errno value of the failure (ENOENT when the
/// program cannot be found or run).
int spawn(const std::vector<std::string>& argv, bool pipeIn, bool pipeOut, Child& child);

/// Waits for a child, retrying interruptions: its exit status, 128 + the signal number when a
/// signal ended it, or -1 when it cannot be waited for.
int waitChild(int pid);

/// Whether `path` is an executable regular file.
bool isExecutable(const std::string& path);

/// The first executable `program` in the directories of PATH; empty when none.
std::string findOnPath(const char* program);

/// A new temporary file in `directory` named with `prefix`, opened "w+b" and already unlinked,
/// so that it disappears with its stream. Null (errno set) on failure.
std::FILE* openTemporary(const std::string& directory, const char* prefix);

/// A file mapped into memory.
struct MappedFile {
    unsigned char* fBase = nullptr;
    size_t fSize = 0;
};

/// Maps the regular file at `path`: shared and writable when `writable`, else a private copy
/// (writes stay in memory). 0, the errno value of the failure, or -1 when `path` is not a
/// regular file. An empty file gives a valid, empty mapping.
int mapFile(const char* path, bool writable, MappedFile& map);

/// Releases a mapping made by mapFile (writing changes of a shared mapping back).
void unmapFile(MappedFile& map);

/// Whether a host name resolves.
using HostResolver = bool (*)(const char* host);
/// Resolves `host` through the installed resolver (by default the system's).
bool resolveHost(const char* host);
/// Installs `resolver` (null restores the system's); returns the previous one, null for the
/// system's. Tests use it so that no look-up leaves the machine.
HostResolver setHostResolver(HostResolver resolver);

/// The id of this process.
int processId();

/// Sets an environment variable of this process; false when refused.
bool setEnvironment(const char* name, const char* value);

} // namespace foundation::platform
