// Descriptors, child processes, temporary files, mapped files and host look-up. Children are
// started with posix_spawn; every pipe end is made close-on-exec, so that a child never holds
// another child's pipe open (which would keep it from ever seeing its end of input).
#include "foundation/platform/process.h"

#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Wraps POSIX calls for descriptors, child processes, temporary files, mappings and host look-up
// behind the functions the header declares. describe classifies a stat result, and
// streamOnDescriptor builds on it: regular files get a plain fdopen stream, while pipes, devices
// and other non-regular descriptors get a fopencookie stream whose reads retry EINTR and whose
// writes go through writeWithoutSigpipe. spawn makes close-on-exec pipes, has posix_spawnp copy
// the child's ends onto descriptors 0 and 1, and keeps only the parent's ends. waitChild turns the
// wait status into one exit number. The only shared state is theResolver, which resolveHost
// consults before getaddrinfo; children get the current environ.
extern char** environ;

namespace foundation::platform {
namespace {

// Only regular files get a size, so others keep fSize at -1; FIFOs and character devices both
// count as streams, and sockets fall into kOther.
DescriptorInfo describe(const struct stat& st) {
    DescriptorInfo info;
    if (S_ISREG(st.st_mode)) {
        info.fKind = DescriptorInfo::kRegular;
        info.fSize = int64_t(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        info.fKind = DescriptorInfo::kDirectory;
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        info.fKind = DescriptorInfo::kStream;
    } else {
        info.fKind = DescriptorInfo::kOther;
    }
    return info;
}

/// write(2) with SIGPIPE held back: a reader that has gone away gives EPIPE. The kernel raises the
/// signal even for a write that it cut short after some bytes went through, so whenever one became
/// pending during the write (and none was pending before) it is taken off again.
ssize_t writeWithoutSigpipe(int fd, const void* data, size_t n) {
    sigset_t pipeSet, old, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    // Remembers whether a SIGPIPE was already pending, so that one raised elsewhere is never
    // consumed here.
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t w = ::write(fd, data, n);
    // sigpending, sigtimedwait and pthread_sigmask may overwrite errno, so write's errno is kept
    // and restored before returning.
    const int saved = errno;
    if (!wasPending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec zero = {0, 0};
            // With SIGPIPE still blocked the signal stays pending; a zero timeout accepts it
            // without waiting, and EINTR only retries.
            while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return w;
}

// Owns its descriptor from streamOnDescriptor until cookieClose closes it and deletes the cookie.
struct Cookie {
    int fFd;
};

ssize_t cookieRead(void* cookie, char* buffer, size_t n) {
    const int fd = static_cast<Cookie*>(cookie)->fFd;
    for (;;) {
        const ssize_t r = ::read(fd, buffer, n);
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}

ssize_t cookieWrite(void* cookie, const char* buffer, size_t n) {
    const int fd = static_cast<Cookie*>(cookie)->fFd;
    size_t done = 0;
    // A pipe may take only part of a large write, e.g. 100000 bytes as 65536 and then 34464, so
    // this loops until everything is written or a real error occurs.
    while (done < n) {
        const ssize_t w = writeWithoutSigpipe(fd, buffer + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return ssize_t(done); // stdio takes a short count as the error it is
        }
        done += size_t(w);
    }
    return ssize_t(done);
}

int cookieClose(void* cookie) {
    auto* c = static_cast<Cookie*>(cookie);
    // The close result goes back to fclose, and the cookie is freed even when close fails.
    const int rc = ::close(c->fFd);
    delete c;
    return rc;
}

HostResolver theResolver = nullptr;

bool systemResolve(const char* host) {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    // Only success matters; AF_UNSPEC accepts an IPv4 or IPv6 answer, and any result list is
    // freed.
    const int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (found)
        freeaddrinfo(found);
    return rc == 0;
}

void closeIfOpen(int& fd) {
    if (fd >= 0)
        ::close(fd);
    // Resetting to -1 lets the error paths of spawn call this on the same slot again without a
    // second close.
    fd = -1;
}

} // namespace

bool describeDescriptor(int fd, DescriptorInfo& info) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        // A negative descriptor never reaches fstat, so errno is set here to match what fstat
        // gives for a closed one.
        if (fd < 0)
            errno = EBADF;
        return false;
    }
    info = describe(st);
    if (info.fKind == DescriptorInfo::kRegular) {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        // A descriptor that cannot seek reports offset 0 instead of an error.
        info.fOffset = at < 0 ? 0 : int64_t(at);
    }
    return true;
}

bool describePath(const char* path, DescriptorInfo& info) {
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    info = describe(st);
    return true;
}

std::FILE* streamOnDescriptor(int fd, const char* mode) {
    DescriptorInfo info;
    if (!describeDescriptor(fd, info))
        return nullptr;
    if (info.fKind == DescriptorInfo::kRegular)
        return fdopen(fd, mode);
    const int access = fcntl(fd, F_GETFL);
    if (access < 0)
        return nullptr;
    // "r+b" wants both directions, so for example an O_RDONLY pipe opened "r+b" is refused with
    // EINVAL; regular files skip this because fdopen checks access itself.
    const bool wantRead = mode[0] == 'r' || std::strchr(mode, '+');
    const bool wantWrite = mode[0] == 'w' || std::strchr(mode, '+');
    const int acc = access & O_ACCMODE;
    if ((wantRead && acc == O_WRONLY) || (wantWrite && acc == O_RDONLY)) {
        errno = EINVAL;
        return nullptr;
    }
    // From here the cookie owns fd; if fopencookie fails, only the cookie is freed and the
    // descriptor stays with the caller.
    auto* cookie = new Cookie{fd};
    cookie_io_functions_t io;
    io.read = cookieRead;
    io.write = cookieWrite;
    // No seek function, so these streams cannot seek.
    io.seek = nullptr;
    io.close = cookieClose;
    std::FILE* stream = fopencookie(cookie, mode, io);
    if (!stream) {
        delete cookie;
        return nullptr;
    }
    // A pipe holds 64 KiB: move that much per system call rather than stdio's default page.
    setvbuf(stream, nullptr, _IOFBF, 65536);
    return stream;
}

int descriptorOf(std::FILE* stream) {
    return fileno(stream);
}

int duplicateDescriptor(int fd) {
    // A minimum of 3 keeps the duplicate out of the standard input, output and error slots.
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void closeDescriptor(int fd) {
    if (fd >= 0)
        ::close(fd);
}

bool isTerminal(int fd) {
    return fd >= 0 && isatty(fd) == 1;
}

int spawn(const std::vector<std::string>& argv, bool pipeIn, bool pipeOut, Child& child) {
    // An empty program name fails before any pipe is made.
    if (argv.empty() || argv[0].empty())
        return ENOENT;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipeIn && pipe2(in, O_CLOEXEC) != 0)
        return errno;
    if (pipeOut && pipe2(out, O_CLOEXEC) != 0) {
        const int saved = errno;
        closeIfOpen(in[0]);
        closeIfOpen(in[1]);
        return saved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeIn)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (pipeOut)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child starts with SIGPIPE at its default and nothing blocked, whatever this thread
    // does, so that a command whose reader has gone away ends as it would under a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipeSet;
    sigemptyset(&none);
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipeSet);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's ends, so the child sees end of input once fToChild is closed,
    // and reads of fFromChild end when the child exits.
    closeIfOpen(in[0]);
    closeIfOpen(out[1]);
    // posix_spawnp returns the error number itself; the parent's ends are closed and the child
    // left untouched.
    if (rc != 0) {
        closeIfOpen(in[1]);
        closeIfOpen(out[0]);
        return rc;
    }
    child.fPid = int(pid);
    child.fToChild = in[1];
    child.fFromChild = out[0];
    return 0;
}

int waitChild(int pid) {
    if (pid <= 0)
        return -1;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid_t(pid), &status, 0);
        // Loops until waitpid reports this pid, retrying only EINTR.
        if (r == pid_t(pid))
            break;
        if (r < 0 && errno == EINTR)
            continue;
        return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGTERM (15) gives 143, as a shell reports it.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

bool isExecutable(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string findOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path || !program || !*program)
        return {};
    const std::string list = path;
    // Using <= lets a trailing ':' make one last empty entry, so PATH "/bin:" tries "/bin/prog"
    // and then "./prog".
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(':', at);
        if (end == std::string::npos)
            end = list.size();
        // An empty entry is the current directory.
        std::string candidate =
            (end > at ? list.substr(at, end - at) : std::string(".")) + '/' + program;
        at = end + 1;
        if (isExecutable(candidate))
            return candidate;
    }
    return {};
}

std::FILE* openTemporary(const std::string& directory, const char* prefix) {
    std::string pattern = directory;
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += prefix;
    pattern += "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Unlinked at once, so the file has no name and disappears when the stream closes.
    unlink(name.data());
    std::FILE* stream = fdopen(fd, "w+b");
    if (!stream) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return stream;
}

int mapFile(const char* path, bool writable, MappedFile& map) {
    const int fd = open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        return saved;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // mmap cannot map zero bytes, so an empty file points at this static byte with fSize 0, which
    // unmapFile never passes to munmap.
    static unsigned char theEmpty[1];
    map.fSize = size_t(st.st_size);
    if (map.fSize == 0) {
        map.fBase = theEmpty;
        ::close(fd);
        return 0;
    }
    // A private mapping is copy-on-write, so PROT_WRITE works on a read-only descriptor; a shared
    // one relies on O_RDWR.
    void* base = mmap(nullptr, map.fSize, PROT_READ | PROT_WRITE,
                      writable ? MAP_SHARED : MAP_PRIVATE, fd, 0);
    // errno is kept before close, and the mapping stays valid after its descriptor is closed.
    const int saved = errno;
    ::close(fd);
    if (base == MAP_FAILED) {
        map = {};
        return saved;
    }
    map.fBase = static_cast<unsigned char*>(base);
    return 0;
}

void unmapFile(MappedFile& map) {
    if (map.fBase && map.fSize > 0)
        munmap(map.fBase, map.fSize);
    // Clearing the mapping makes a second unmapFile on it do nothing.
    map = {};
}

bool resolveHost(const char* host) {
    return theResolver ? theResolver(host) : systemResolve(host);
}

HostResolver setHostResolver(HostResolver resolver) {
    // theResolver is null while the system resolver is in use, so that is what this returns then.
    const HostResolver previous = theResolver;
    theResolver = resolver;
    return previous;
}

int processId() {
    return int(getpid());
}

bool setEnvironment(const char* name, const char* value) {
    return setenv(name, value, 1) == 0;
}

} // namespace foundation::platform
