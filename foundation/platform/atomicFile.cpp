// Whole-file replacement with POSIX calls: flock on a separate lock file (the target itself is
// replaced by every save, so a lock on it would be a lock on a file that is gone), O_EXCL
// temporary files, fsync of the file and of its directory, and rename, which replaces the
// directory entry in one step.
#include "foundation/platform/atomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation::platform {

namespace {

AtomicFileWriteFunction theWrite = nullptr;

long systemWrite(int fd, const void* data, size_t size) {
    return static_cast<long>(::write(fd, data, size));
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fFd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fFd; }
    void reset(int fd = -1) {
        if (fFd >= 0)
            ::close(fFd);
        fFd = fd;
    }
    int release() {
        int fd = fFd;
        fFd = -1;
        return fd;
    }

private:
    int fFd;
};

std::string errnoText(const char* what, const std::string& path, int code) {
    return std::string(what) + " " + path + ": " + std::strerror(code);
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names after following symbolic links (at most 40, like the kernel).
std::string resolveLinks(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char target[PATH_MAX];
        ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return current;
        target[n] = '\0';
        current = target[0] == '/' ? std::string(target) : directoryOf(current) + "/" + target;
    }
    return current;
}

std::string temporaryPrefix(const std::string& fileName) {
    return fileName + ".tmp-";
}

// Under the lock no live writer has a temporary file: every one found is a dead writer's.
void removeStaleTemporaries(const std::string& dir, const std::string& fileName) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    const std::string prefix = temporaryPrefix(fileName);
    while (dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    ::closedir(d);
}

// Creates `dir` and its missing parents with `mode`.
bool makeDirectories(const std::string& dir, mode_t mode, int* code) {
    if (dir.empty())
        return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *code = ENOTDIR;
        return false;
    }
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 &&
        !makeDirectories(dir.substr(0, slash), mode, code))
        return false;
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
        *code = errno;
        return false;
    }
    return true;
}

bool writeAll(int fd, std::string_view text, AtomicFileWriteFunction write, int* code) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        long n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        if (n == 0) {
            *code = ENOSPC;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool updateFileAtomically(const std::string& requestedPath, const AtomicFileProducer& produce,
                          unsigned permissions, std::optional<unsigned> directoryMode,
                          std::string* error, AtomicFileWriteFunction write) {
    std::string scratch;
    std::string& why = error ? *error : scratch;
    const std::string path = resolveLinks(requestedPath);
    const std::string dir = directoryOf(path);
    const std::string fileName = baseNameOf(path);
    const mode_t mode = static_cast<mode_t>(permissions & 07777);
    int code = 0;
    if (directoryMode &&
        !makeDirectories(dir, static_cast<mode_t>(*directoryMode & 07777), &code)) {
        why = errnoText("cannot create directory", dir, code);
        return false;
    }

    // The lock is a file of its own: the target is replaced by each save, so a lock on it would
    // be a lock on a file that is no longer there.
    const std::string lockPath = path + ".lock";
    Descriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode));
    if (lock.get() < 0) {
        why = errnoText("cannot open lock file", lockPath, errno);
        return false;
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            why = errnoText("cannot lock", lockPath, errno);
            return false;
        }
    }
    removeStaleTemporaries(dir, fileName);

    std::string contents;
    switch (produce(path, contents, why)) {
    case AtomicFileEdit::write: break;
    case AtomicFileEdit::keep: return true;
    case AtomicFileEdit::fail: return false;
    }

    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        why = path + ": not a regular file";
        return false;
    }

    std::string temporary;
    Descriptor out;
    {
        std::random_device entropy;
        for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "%ld-%08x", static_cast<long>(::getpid()),
                          static_cast<unsigned>(entropy()));
            temporary = dir + "/" + temporaryPrefix(fileName) + suffix;
            out.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (out.get() < 0 && errno != EEXIST) {
                why = errnoText("cannot create", temporary, errno);
                return false;
            }
        }
        if (out.get() < 0) {
            why = "cannot create a temporary file in " + dir;
            return false;
        }
    }
    auto fail = [&](const char* what, int failure) {
        ::unlink(temporary.c_str());
        why = errnoText(what, temporary, failure);
        return false;
    };
    if (exists) {
        // Keep the old file's permissions and, where allowed, its owner (an administrator
        // editing another user's file must not take it over).
        if (::fchmod(out.get(), old.st_mode & 07777) != 0)
            return fail("cannot set permissions of", errno);
        struct stat now {};
        if (::fstat(out.get(), &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            (void)!::fchown(out.get(), old.st_uid, old.st_gid);
    }
    if (!write)
        write = theWrite ? theWrite : systemWrite;
    if (!writeAll(out.get(), contents, write, &code))
        return fail("cannot write", code);
    if (::fsync(out.get()) != 0)
        return fail("cannot synchronise", errno);
    if (::close(out.release()) != 0)
        return fail("cannot close", errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail("cannot rename", errno);
    // The rename is durable only once the directory is on disk.
    Descriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return true;
}

bool replaceFileAtomically(const std::string& path, std::string_view contents, unsigned permissions,
                           std::string* error) {
    return updateFileAtomically(
        path,
        [contents](const std::string&, std::string& out, std::string&) {
            out.assign(contents);
            return AtomicFileEdit::write;
        },
        permissions, std::nullopt, error);
}

AtomicFileWriteFunction setAtomicFileWriteFunction(AtomicFileWriteFunction function) {
    AtomicFileWriteFunction previous = theWrite ? theWrite : systemWrite;
    theWrite = function == systemWrite ? nullptr : function;
    return previous;
}

} // namespace foundation::platform
