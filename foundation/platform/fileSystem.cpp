// The file-system service over POSIX: statx/stat, realpath, glob, opendir/readdir, mkdir, and
// the *at family for changes, so that an entry is removed or renamed through a descriptor of the
// directory that holds it, with O_NOFOLLOW on every intermediate component and never following
// the entry itself. Full paths of missing entries are found by resolving the longest existing
// prefix (a bisection over the components: prefixes of a path that exists exist too) and
// normalising the rest by its text, which costs O(log n) resolutions for n components.
#include "foundation/platform/fileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation::platform {
namespace {

// Installed by setFileFaultHook and consulted through injectedFault before the system call of each
// faultable operation; null means no fault is injected.
FileFaultHook theFaultHook = nullptr;

// Gives the hook's error number for this operation and path, or 0 when no hook is installed, so
// the caller goes on to the real call.
int injectedFault(FileOperation operation, const std::string& path) {
    return theFaultHook ? theFaultHook(operation, path) : 0;
}

// A std::string can hold a NUL byte that c_str() would silently cut the path at, so the entry
// points answer EINVAL for such text instead of acting on a shorter path.
bool hasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Owns one file descriptor and closes it when it goes out of scope, so every early error return in
// removeEntry and renameEntry releases the directory it opened; copying is deleted so no
// descriptor is closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fFd(fd) {}
    ~Descriptor() {
        if (fFd >= 0)
            ::close(fFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fFd; }
    // Closes the held descriptor before taking the new one; removeEntry steps down one directory
    // at a time this way, holding a single open descriptor.
    void reset(int fd) noexcept {
        if (fFd >= 0)
            ::close(fFd);
        fFd = fd;
    }

private:
    int fFd;
};

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::file;
    if (S_ISDIR(mode))
        return EntryKind::directory;
    return EntryKind::other;
}

// The components of a "/"-separated text, without the empty ones and ".".
std::vector<std::string_view> componentsOf(std::string_view text) {
    // The loop runs while at <= size, so a text ending in "/" yields one last empty part, which is
    // dropped: "a//b/./" gives "a" and "b". ".." is kept, for removeEntry to refuse.
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view part = text.substr(at, end - at);
        if (!part.empty() && part != ".")
            out.push_back(part);
        at = end + 1;
    }
    return out;
}

bool isSingleComponent(const std::string& name) {
    // Accepts only a name that is an entry of the directory itself: "a" passes, while "", ".",
    // "..", "a/b" and text holding a NUL fail.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !hasNul(name);
}

// The system's resolution of `path`, or the error number.
int resolve(const std::string& path, std::string& out) {
    // With a null buffer realpath allocates the result with malloc, hence the free after copying.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return errno ? errno : ENOENT;
    out.assign(resolved);
    std::free(resolved);
    return 0;
}

// Appends the components of `text` to the absolute `out`, dropping "." and empty ones and
// letting ".." remove the component before it.
void appendNormalized(std::string& out, std::string_view text) {
    // Example: out "/a/b" with text "../c/./d" gives "/a/c/d".
    size_t at = 0;
    const size_t size = text.size();
    while (at < size) {
        size_t end = text.find('/', at);
        if (end == std::string_view::npos)
            end = size;
        const size_t length = end - at;
        const char* part = text.data() + at;
        if (length == 0 || (length == 1 && part[0] == '.')) {
            // nothing
        } else if (length == 2 && part[0] == '.' && part[1] == '.') {
            // ".." cuts at the last "/": "/a" becomes "", which callers turn into "/", so ".."
            // never climbs above the root.
            size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
        } else {
            out += '/';
            out.append(part, length);
        }
        at = end + 1;
    }
}

} // namespace

FileFaultHook setFileFaultHook(FileFaultHook hook) {
    FileFaultHook previous = theFaultHook;
    theFaultHook = hook;
    return previous;
}

int entryStatus(const std::string& path, EntryStatus& out, bool followLinks) {
    // Resetting first means a failing call leaves kind `missing` and birthSeconds -1.
    out = EntryStatus();
    if (hasNul(path) || path.empty())
        return path.empty() ? ENOENT : EINVAL;
    if (int fault = injectedFault(FileOperation::status, path))
        return fault;
    struct statx sx;
    // Birth time is requested, but statx may leave STATX_BTIME out of stx_mask when the file
    // system keeps none, which is why the mask is tested before birthSeconds is set.
    if (::statx(AT_FDCWD, path.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW,
                STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        out.kind = kindOf(sx.stx_mode);
        out.isLink = S_ISLNK(sx.stx_mode);
        // With links not followed, a link is reported by isLink with kind `other`, never as what
        // it points to.
        if (out.isLink)
            out.kind = EntryKind::other;
        out.size = sx.stx_size;
        // Major number in the high 32 bits, minor in the low 32.
        out.device = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
        out.inode = sx.stx_ino;
        out.modifySeconds = sx.stx_mtime.tv_sec;
        out.changeSeconds = sx.stx_ctime.tv_sec;
        if (sx.stx_mask & STATX_BTIME)
            out.birthSeconds = sx.stx_btime.tv_sec;
        return 0;
    }
    // Only ENOSYS falls back to stat; any other statx error is the answer.
    if (errno != ENOSYS)
        return errno;
    // Kernels without statx.
    struct stat st;
    int result = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (result != 0)
        return errno;
    // stat has no birth time, so birthSeconds keeps -1 on this path.
    out.kind = S_ISLNK(st.st_mode) ? EntryKind::other : kindOf(st.st_mode);
    out.isLink = S_ISLNK(st.st_mode);
    out.size = static_cast<uint64_t>(st.st_size);
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.modifySeconds = st.st_mtim.tv_sec;
    out.changeSeconds = st.st_ctim.tv_sec;
    return 0;
}

int currentDirectory(std::string& out) {
    // Starts at 256 bytes and doubles on ERANGE; after a 2^24-byte attempt fails the buffer grows
    // once more to 2^25, and if that fails too the size check returns ENAMETOOLONG.
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            // c_str() stops at getcwd's terminator, so the buffer's trailing zeros are not copied.
            out.assign(buffer.c_str());
            return 0;
        }
        if (errno != ERANGE)
            return errno;
        if (buffer.size() > (size_t(1) << 24))
            return ENAMETOOLONG;
        buffer.resize(buffer.size() * 2);
    }
}

std::string normalizedPath(std::string_view path, std::string_view base) {
    std::string out;
    // An empty path counts as relative and so becomes the base itself.
    const bool relative = path.empty() || path.front() != '/';
    out.reserve(path.size() + (relative ? base.size() + 1 : 0));
    if (relative)
        appendNormalized(out, base);
    appendNormalized(out, path);
    // When everything was removed, as for "/..", the empty text is reported as the root.
    if (out.empty())
        out.assign(1, '/');
    return out;
}

int fullPath(const std::string& path, std::string& out, bool& exists, int& resolveError) {
    exists = false;
    resolveError = 0;
    if (hasNul(path))
        return resolveError = EINVAL;
    // An injected fault stands in for the system's failure: the full path is still worked out from
    // the text.
    if (int fault = injectedFault(FileOperation::resolve, path)) {
        resolveError = fault;
    } else if (!path.empty()) {
        resolveError = resolve(path, out);
        if (resolveError == 0) {
            exists = true;
            return 0;
        }
    } else {
        resolveError = ENOENT;
    }

    std::string absolute;
    // Example: "x/../y" with current directory "/home" becomes "/home/y".
    if (path.empty() || path.front() != '/') {
        std::string cwd;
        if (int error = currentDirectory(cwd))
            return error;
        absolute = normalizedPath(path, cwd);
    } else {
        absolute = normalizedPath(path, "/");
    }
    // The components' ends in `absolute`: prefix k is absolute.substr(0, ends[k - 1]).
    std::vector<size_t> ends;
    // Example: "/a/b" gives ends 2 and 4, so prefix 1 is "/a" and prefix 2 is "/a/b".
    for (size_t i = 1; i <= absolute.size(); ++i)
        if (i == absolute.size() || absolute[i] == '/')
            ends.push_back(i);
    if (absolute == "/")
        ends.clear();
    // Bisection for the longest prefix that resolves: prefix 0 ("/") always does, and prefix
    // n + 1 stands for "none beyond the whole path". The whole normalised path may resolve even
    // though the text did not: ".." after a link, or after a missing name, is taken by its text.
    size_t low = 0, high = ends.size() + 1;
    std::string lowResolved = "/";
    while (high - low > 1) {
        // mid lies strictly between low and high, so it is at most ends.size() and ends[mid - 1]
        // stays in range.
        size_t mid = low + (high - low) / 2;
        std::string resolved;
        if (resolve(absolute.substr(0, ends[mid - 1]), resolved) == 0) {
            low = mid;
            lowResolved = std::move(resolved);
        } else {
            high = mid;
        }
    }
    // The root is cleared so that appending "/x" gives "/x", not "//x".
    out = lowResolved == "/" ? std::string() : std::move(lowResolved);
    // Trace: for "/a/b/c" where only "/a" exists and resolves to "/r/a", low ends at 1 and "/b/c"
    // is appended, giving "/r/a/b/c". When low equals ends.size() the whole normalised path
    // resolved and nothing is appended.
    if (low < ends.size())
        appendNormalized(out, std::string_view(absolute).substr(low == 0 ? 0 : ends[low - 1]));
    if (out.empty())
        out.assign(1, '/');
    return 0;
}

bool sameFile(const std::string& a, const std::string& b) {
    EntryStatus first, second;
    // Both are looked up with links followed, the default of entryStatus.
    const bool firstExists = entryStatus(a, first) == 0;
    const bool secondExists = entryStatus(b, second) == 0;
    if (firstExists && secondExists)
        return first.device == second.device && first.inode == second.inode;
    if (firstExists != secondExists)
        return false; // one exists and the other does not: not the same name of one file
    std::string fullA, fullB;
    bool exists = false;
    int resolveError = 0;
    // Both missing: compared by full path; the shared exists and resolveError are discarded.
    return fullPath(a, fullA, exists, resolveError) == 0 &&
           fullPath(b, fullB, exists, resolveError) == 0 && fullA == fullB;
}

int globMatches(const std::string& pattern, std::vector<std::string>& out) {
    out.clear();
    if (hasNul(pattern))
        return EINVAL;
    // An empty pattern matches nothing and is not an error.
    if (pattern.empty())
        return 0;
    if (int fault = injectedFault(FileOperation::openDirectory, pattern))
        return fault;
    glob_t found{};
    // GLOB_MARK appends "/" to each matched directory; without GLOB_NOSORT glob sorts the results.
    int result = ::glob(pattern.c_str(), GLOB_MARK, nullptr, &found);
    int error = 0;
    // GLOB_NOMATCH falls through with error 0 and an empty out.
    if (result == 0) {
        out.reserve(found.gl_pathc);
        for (size_t i = 0; i < found.gl_pathc; ++i)
            out.emplace_back(found.gl_pathv[i]);
    } else if (result == GLOB_NOSPACE) {
        error = ENOMEM;
    } else if (result == GLOB_ABORTED) {
        error = EIO;
    }
    ::globfree(&found);
    return error;
}

int makeDirectory(const std::string& path) {
    if (hasNul(path) || path.empty())
        return path.empty() ? ENOENT : EINVAL;
    if (int fault = injectedFault(FileOperation::makeDirectory, path))
        return fault;
    // The 0777 mode is reduced by the process umask.
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int removeEntry(const std::string& directory, const std::string& name, RemoveKind kind) {
    if (hasNul(directory) || hasNul(name))
        return EINVAL;
    // Example: "a//b/" gives "a" and "b": the code descends into "a" and removes "b".
    std::vector<std::string_view> parts = componentsOf(name);
    if (parts.empty())
        return EINVAL;
    for (std::string_view part : parts)
        if (part == "..")
            return EXDEV; // the entry would not be inside the directory
    // The hook sees directory + "/" + name as given, even when directory is empty.
    if (int fault = injectedFault(FileOperation::remove, directory + "/" + name))
        return fault;
    Descriptor fd(
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    // Each component but the last is opened with O_NOFOLLOW, so a link among them makes openat
    // fail instead of being followed.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string part(parts[i]);
        int next =
            ::openat(fd.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return errno;
        fd.reset(next);
    }
    const std::string leaf(parts.back());
    int flags = 0;
    switch (kind) {
    case RemoveKind::file: break;
    case RemoveKind::directory: flags = AT_REMOVEDIR; break;
    // AT_SYMLINK_NOFOLLOW makes a link to a directory look like a link, so it is unlinked as a
    // file and its target is left alone.
    case RemoveKind::entry: {
        struct stat st;
        if (::fstatat(fd.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (S_ISDIR(st.st_mode))
            flags = AT_REMOVEDIR;
        break;
    }
    }
    return ::unlinkat(fd.get(), leaf.c_str(), flags) == 0 ? 0 : errno;
}

int renameEntry(const std::string& directory, const std::string& from, const std::string& to) {
    if (hasNul(directory) || !isSingleComponent(from) || !isSingleComponent(to))
        return EINVAL;
    if (int fault = injectedFault(FileOperation::rename, directory + "/" + from))
        return fault;
    Descriptor fd(
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    // Both names are relative to the one descriptor, so the entry stays in that directory.
    return ::renameat(fd.get(), from.c_str(), fd.get(), to.c_str()) == 0 ? 0 : errno;
}

int setModifyTime(const std::string& path, int64_t seconds) {
    if (hasNul(path) || path.empty())
        return path.empty() ? ENOENT : EINVAL;
    if (int fault = injectedFault(FileOperation::setTimes, path))
        return fault;
    struct timespec times[2];
    // Access and modification times are both set to whole seconds.
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    // Flag 0 follows a link at `path`, so the target's times change.
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------------------------------------

DirectoryReader::~DirectoryReader() {
    close();
}

int DirectoryReader::open(const char* path) {
    // Closing and clearing the error first lets one reader walk several directories in turn.
    close();
    fError = 0;
    if (!path || !*path)
        return fError = ENOENT;
    if (int fault = injectedFault(FileOperation::openDirectory, path))
        return fError = fault;
    DIR* stream = ::opendir(path);
    if (!stream)
        return fError = errno;
    fStream = stream;
    return 0;
}

// fError is left as it was; only open and rewind clear it.
void DirectoryReader::close() noexcept {
    if (fStream)
        ::closedir(static_cast<DIR*>(fStream));
    fStream = nullptr;
    fName = nullptr;
    fNameLength = 0;
    fIsDirectory = false;
}

bool DirectoryReader::next() {
    if (!fStream)
        return false;
    DIR* stream = static_cast<DIR*>(fStream);
    // readdir returns null both at the end and on failure; clearing errno first tells them apart,
    // since errno still 0 means the end, and next stores it as fError either way.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry) {
        fError = errno;
        fName = nullptr;
        fNameLength = 0;
        fIsDirectory = false;
        return false;
    }
    // Points into storage of the DIR stream that the next readdir or closedir may overwrite, hence
    // name() holds only until the next call.
    fName = entry->d_name;
    fNameLength = std::strlen(entry->d_name);
    switch (entry->d_type) {
    case DT_DIR: fIsDirectory = true; break;
    case DT_LNK:
    // fstatat with flag 0 follows links, so a link to a directory counts as one, while a broken
    // link, whose fstatat fails, does not.
    case DT_UNKNOWN: {
        // The listing does not say: ask about the entry (through the link, as a path would).
        struct stat st;
        fIsDirectory =
            ::fstatat(::dirfd(stream), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        break;
    }
    default: fIsDirectory = false; break;
    }
    return true;
}

// After rewinddir the next call to next reads the first entry again.
void DirectoryReader::rewind() noexcept {
    if (fStream)
        ::rewinddir(static_cast<DIR*>(fStream));
    fError = 0;
    fName = nullptr;
    fNameLength = 0;
    fIsDirectory = false;
}

} // namespace foundation::platform
