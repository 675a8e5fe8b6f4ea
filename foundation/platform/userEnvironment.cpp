// The running program and its user, as the settings store sees them on Linux.
#include "foundation/platform/userEnvironment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace foundation::platform {
namespace {

// When set, programPath answers this text without consulting /proc;
// setProgramPathOverride(nullptr) clears it.
std::optional<std::string> theProgramPath;

// The effective user's name and home directory from the user database. getpwuid_r, not
// getpwuid: the latter's answer lives in one buffer of the process, which another thread's
// look-up (an image being written names its author) overwrites while this one reads it.
struct PasswordEntry {
    std::string name;
    std::string home;
};

// Doubles from 1024 bytes on ERANGE up to 1 MiB; an ERANGE at that size leaves `code` nonzero,
// giving nullopt.
std::optional<PasswordEntry> passwordEntry() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(1024);
    int code = 0;
    while ((code = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (code != 0 || !found)
        return std::nullopt;
    return PasswordEntry{entry.pw_name ? entry.pw_name : "", entry.pw_dir ? entry.pw_dir : ""};
}

bool isAbsolute(const char* path) {
    return path && path[0] == '/';
}

} // namespace

std::string programPath() {
    if (theProgramPath)
        return *theProgramPath;
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length; a
    // failure or an empty link gives an empty path.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

void setProgramPathOverride(const char* path) {
    if (path)
        theProgramPath = path;
    else
        theProgramPath.reset();
}

std::string userName() {
    // Falls back to USER, then LOGNAME, skipping empty values, and to the fixed "user" when none
    // answers.
    if (const std::optional<PasswordEntry> entry = passwordEntry(); entry && !entry->name.empty())
        return entry->name;
    for (const char* variable : {"USER", "LOGNAME"})
        if (const char* value = std::getenv(variable); value && value[0])
            return value;
    return "user";
}

std::string userHomeDirectory() {
    const char* home = std::getenv("HOME");
    std::optional<PasswordEntry> entry; // holds the text `home` points into
    // A relative or unset HOME is ignored in favour of the user database.
    if (!isAbsolute(home)) {
        entry = passwordEntry();
        home = entry ? entry->home.c_str() : nullptr;
    }
    if (!isAbsolute(home))
        return {};
    std::string base = home;
    // Trailing slashes go but the root stays: "/home/ann//" becomes "/home/ann", while "/" stays
    // "/".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

std::string userConfigDirectory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); isAbsolute(config))
        return config;
    const std::string home = userHomeDirectory();
    // A home of "/" yields "/.config" rather than "//.config"; an unknown (empty) home yields
    // "/.config" as well.
    return (home == "/" ? std::string() : home) + "/.config";
}

std::string machineConfigDirectory() {
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS")) {
        std::string list = dirs;
        size_t start = 0;
        // The first absolute entry wins: fields "rel", "" and "/opt/xdg" give "/opt/xdg"; `<=`
        // lets an empty last field be reached.
        while (start <= list.size()) {
            size_t end = list.find(kPathListSeparator, start);
            std::string entry =
                list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!entry.empty() && entry[0] == '/')
                return entry;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return "/etc/xdg";
}

std::string systemTemporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    // Only an absolute TMPDIR counts, trimmed of trailing slashes like the home directory.
    std::string dir = isAbsolute(tmp) ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

const char* processVariable(const char* name) {
    return name ? std::getenv(name) : nullptr;
}

bool setProcessVariable(const char* name, const char* value) {
    return name && value && ::setenv(name, value, 1) == 0;
}

PathKind pathKind(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts as one.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return PathKind::missing;
    return S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::other;
}

bool createDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    // An existing directory counts as created; an existing file, or any other error, fails. The
    // 0777 mode is narrowed by the umask.
    return errno == EEXIST && pathKind(path) == PathKind::directory;
}

bool canCreateFileIn(const std::string& directory) {
    // mkostemp fills in the X's and creates the file, so the probe tests real write permission;
    // the file is closed and removed at once.
    std::string name = directory + "/.quon-write-test-XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(name.c_str());
    return true;
}

} // namespace foundation::platform
