// The file-system service behind paths, directory walking and file-system entities: the status
// of a path, full paths (resolved by the system, or normalised by their text where they do not
// exist), wildcard expansion, directory reading, and the changes (create, remove, rename, set
// times). Changes to an entry are made relative to an open descriptor of the directory that
// holds it, descending through intermediate components without following symbolic links, so a
// removal or a rename never reaches outside the directory it was asked to work in. Every call
// answers 0 or the error number; none has a length limit of its own. A test can make any call
// fail with a chosen error number through the fault hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace foundation::platform {

/// What a path names.
enum class EntryKind : uint8_t { missing, file, directory, other };

/// The facts about an entry that the file classes use.
struct EntryStatus {
    EntryKind kind = EntryKind::missing; ///< `file` is a regular file; `other` devices, pipes...
    bool isLink = false;                 ///< only when asked not to follow links
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modifySeconds = 0;
    int64_t changeSeconds = 0;
    int64_t birthSeconds = -1; ///< -1 where the file system keeps no birth time
};

/// The operations a test can make fail.
enum class FileOperation : uint8_t {
    status,
    resolve,
    openDirectory,
    makeDirectory,
    remove,
    rename,
    setTimes
};

/// Answers an error number to make `operation` on `path` fail with it, or 0 to let it run.
using FileFaultHook = int (*)(FileOperation operation, const std::string& path);
/// Installs `hook` (null removes it); returns the previous one.
FileFaultHook setFileFaultHook(FileFaultHook hook);

/// The status of `path`; with `followLinks` false a symbolic link is described itself. 0 or the
/// error number (ENOENT for a missing entry, EINVAL for a path holding a NUL byte).
int entryStatus(const std::string& path, EntryStatus& out, bool followLinks = true);

/// The current directory; 0 or the error number.
int currentDirectory(std::string& out);

/// `path` made absolute against `base` (used when `path` is relative; must be absolute) and
/// normalised by its text alone: "." and empty components dropped, ".." removes the component
/// before it (nothing above the root), no trailing "/". Never touches the file system.
std::string normalizedPath(std::string_view path, std::string_view base);

/// The full path of `path`: the system's resolution (links followed) when it exists; otherwise
/// the resolution of its longest existing prefix followed by the rest normalised by its text.
/// `exists` tells which. 0, or the error number when not even the current directory could be
/// found; `resolveError` gets the error of the system's resolution of the whole path.
int fullPath(const std::string& path, std::string& out, bool& exists, int& resolveError);

/// True when `a` and `b` name one file: both exist and are the same device and inode (hard
/// links, links, any spelling), or both are missing and their full paths are the same (a file
/// not made yet, spelled "log" and "./log"). Links are followed.
bool sameFile(const std::string& a, const std::string& b);

/// Expands the shell-style `pattern` into the matching paths, sorted; directories end in "/".
/// 0 (also for no match) or the error number.
int globMatches(const std::string& pattern, std::vector<std::string>& out);

/// Creates the directory `path` (permissions 0777 less the umask); 0 or the error number.
int makeDirectory(const std::string& path);

/// What `removeEntry` removes.
enum class RemoveKind : uint8_t {
    file,      ///< a non-directory (a symbolic link is removed itself)
    directory, ///< an empty directory (a link to one is refused with ENOTDIR)
    entry      ///< whichever the entry is, a link as a file
};

/// Removes `name` (relative; "/"-separated components, none of them "..") inside `directory`.
/// Intermediate components are descended without following links. 0 or the error number.
int removeEntry(const std::string& directory, const std::string& name, RemoveKind kind);

/// Renames the entry `from` of `directory` to `to`; both must be single components (not "."
/// or ".."), else EINVAL. The entry is renamed itself, never what a link points to.
int renameEntry(const std::string& directory, const std::string& from, const std::string& to);

/// Sets the access and modification times of `path` to `seconds` since 1970; 0 or the error
/// number.
int setModifyTime(const std::string& path, int64_t seconds);

/// Reads the entries of one directory in the system's order ("." and ".." included).
class DirectoryReader {
public:
    DirectoryReader() noexcept = default;
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    /// Opens `path` (closing what was open); 0 or the error number.
    int open(const char* path);
    void close() noexcept;
    bool isOpen() const noexcept { return fStream != nullptr; }
    /// Reads the next entry: false at the end or on an error (see `error`).
    bool next();
    /// Starts again at the first entry.
    void rewind() noexcept;
    /// The error that ended the walk early, or 0.
    int error() const noexcept { return fError; }

    /// The current entry's name (valid until the next call) and its length.
    const char* name() const noexcept { return fName; }
    size_t nameLength() const noexcept { return fNameLength; }
    /// Whether the current entry is a directory (a link is followed; a broken link is not).
    bool isDirectory() const noexcept { return fIsDirectory; }

private:
    void* fStream = nullptr;
    const char* fName = nullptr;
    size_t fNameLength = 0;
    bool fIsDirectory = false;
    int fError = 0;
};

} // namespace foundation::platform
