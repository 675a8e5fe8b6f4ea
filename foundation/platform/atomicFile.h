// Replacing a whole file so that a reader, a crash or a kill at any moment sees the old file or
// the new one, never a mixture or a stump: the new text goes to a temporary file in the same
// directory that is written completely and synchronised, then renamed over the old file, and the
// directory is synchronised. A lock file beside the target serialises writers, so that under the
// lock every temporary file found was left by a writer that died and can be removed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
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

/// The write call that `replaceFileAtomically` uses for the contents; see below.
using AtomicFileWriteFunction = long (*)(int fd, const void* data, size_t size);

/// What a producer of new contents decided under the lock.
enum class AtomicFileEdit { write, keep, fail };

/// Produces the new contents of `target` (the path after following links) while the writer's
/// lock is held, so it may read the old file first (read-modify-write): sets `contents` and
/// answers `write`, answers `keep` to leave the file as it is, or sets `error` and answers `fail`.
using AtomicFileProducer = std::function<AtomicFileEdit(const std::string& target,
                                                        std::string& contents, std::string& error)>;

/// The same replacement as `replaceFileAtomically`, with the contents made by `produce` under the
/// lock, which is held from before `produce` runs to after the rename. With `directoryMode` the
/// missing directories of the target are created first (error "cannot create directory DIR:
/// ..."); without it the directory must exist. `write` replaces the write call (null: the one set
/// by `setAtomicFileWriteFunction`). Answers true when the file holds the contents or `produce`
/// kept it; otherwise the old file is untouched and `error` (when given) says why.
bool updateFileAtomically(const std::string& path, const AtomicFileProducer& produce,
                          unsigned permissions, std::optional<unsigned> directoryMode,
                          std::string* error, AtomicFileWriteFunction write = nullptr);

/// The write call that `replaceFileAtomically` uses for the contents; a test replaces it to make
/// a disk that is full or a process that dies half way. Null restores the system call. Returns
/// the previous one.
AtomicFileWriteFunction setAtomicFileWriteFunction(AtomicFileWriteFunction function);

} // namespace foundation::platform
