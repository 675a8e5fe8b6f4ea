// Replacing a whole file so that a reader, a crash or a kill at any moment sees the old file or
// the new one, never a mixture or a stump: the new text goes to a temporary file in the same
// directory that is written completely and synchronised, then renamed over the old file, and the
// directory is synchronised. A lock file beside the target serialises writers, so that under the
// lock every temporary file found was left by a writer that died and can be removed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foundation::platform {

/// Replaces the file at `path` with `contents`. The directory must exist. The lock file is
/// `path` + ".lock"; temporary files are `path` + ".tmp-PID-RANDOM". The new file keeps the old
/// one's permissions (a new file gets `permissions` less the umask). A symbolic link is
/// followed, so the file it names is replaced and the link stays. Answers true when the file
/// holds `contents`; otherwise the old file is untouched and `error` (when given) says why.
bool replaceFileAtomically(const std::string& path, std::string_view contents, unsigned permissions,
                           std::string* error);

/// The write call that `replaceFileAtomically` uses for the contents; a test replaces it to make
/// a disk that is full or a process that dies half way. Null restores the system call. Returns
/// the previous one.
using AtomicFileWriteFunction = long (*)(int fd, const void* data, size_t size);
AtomicFileWriteFunction setAtomicFileWriteFunction(AtomicFileWriteFunction function);

} // namespace foundation::platform
