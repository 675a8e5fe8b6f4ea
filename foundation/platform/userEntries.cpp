// The reentrant look-ups want a buffer for the entry's texts; it starts small and doubles while
// the C library answers ERANGE, up to a megabyte (no real entry is larger; a hostile name service
// cannot make us allocate without end).
#include "foundation/platform/userEntries.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace foundation::platform {

namespace {

constexpr size_t kFirstBuffer = 1024;
constexpr size_t kLargestBuffer = size_t(1) << 20;

// Calls `lookup` with buffers of 1024, 2048, … 1048576 bytes until it answers anything but ERANGE;
// after eleven tries ERANGE itself is returned.
template <class Lookup> int lookUp(Lookup lookup) {
    std::vector<char> buffer(kFirstBuffer);
    for (;;) {
        const int rc = lookup(buffer);
        // Any other code, success included, ends the loop.
        if (rc != ERANGE)
            return rc;
        if (buffer.size() >= kLargestBuffer)
            return ERANGE;
        buffer.resize(buffer.size() * 2);
    }
}

// A zero code with no record means no such entry and becomes ENOENT; null text fields become empty
// strings.
int fromPasswd(int rc, const passwd* found, UserEntry& entry) {
    if (rc != 0)
        return rc;
    if (!found)
        return ENOENT;
    // Fields are copied into `entry` only on success, so a failed look-up leaves it as it was.
    entry.fName = found->pw_name ? found->pw_name : "";
    entry.fRealName = found->pw_gecos ? found->pw_gecos : "";
    entry.fHome = found->pw_dir ? found->pw_dir : "";
    entry.fShell = found->pw_shell ? found->pw_shell : "";
    entry.fUid = found->pw_uid;
    entry.fGid = found->pw_gid;
    return 0;
}

int fromGroup(int rc, const group* found, GroupEntry& entry) {
    if (rc != 0)
        return rc;
    if (!found)
        return ENOENT;
    entry.fName = found->gr_name ? found->gr_name : "";
    entry.fGid = found->gr_gid;
    // Cleared first so a reused entry keeps no earlier members; gr_mem is a null-terminated array,
    // and a null array leaves the list empty.
    entry.fMembers.clear();
    for (char** member = found->gr_mem; member && *member; ++member)
        entry.fMembers.emplace_back(*member);
    return 0;
}

} // namespace

int findUser(const char* name, UserEntry& entry) {
    // A null name is reported as no entry, without a look-up.
    if (!name)
        return ENOENT;
    return lookUp([&](std::vector<char>& buffer) {
        passwd record{};
        passwd* found = nullptr;
        const int rc = getpwnam_r(name, &record, buffer.data(), buffer.size(), &found);
        // The entry is filled here, while `buffer` still holds the strings `record` points into;
        // ERANGE goes back unconverted so lookUp retries with a larger buffer.
        return rc == ERANGE ? rc : fromPasswd(rc, found, entry);
    });
}

int findUser(uint32_t uid, UserEntry& entry) {
    return lookUp([&](std::vector<char>& buffer) {
        passwd record{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(uid_t(uid), &record, buffer.data(), buffer.size(), &found);
        return rc == ERANGE ? rc : fromPasswd(rc, found, entry);
    });
}

int findGroup(const char* name, GroupEntry& entry) {
    if (!name)
        return ENOENT;
    return lookUp([&](std::vector<char>& buffer) {
        group record{};
        group* found = nullptr;
        const int rc = getgrnam_r(name, &record, buffer.data(), buffer.size(), &found);
        return rc == ERANGE ? rc : fromGroup(rc, found, entry);
    });
}

int findGroup(uint32_t gid, GroupEntry& entry) {
    return lookUp([&](std::vector<char>& buffer) {
        group record{};
        group* found = nullptr;
        const int rc = getgrgid_r(gid_t(gid), &record, buffer.data(), buffer.size(), &found);
        return rc == ERANGE ? rc : fromGroup(rc, found, entry);
    });
}

uint32_t effectiveUserId() noexcept {
    return uint32_t(geteuid());
}

uint32_t effectiveGroupId() noexcept {
    return uint32_t(getegid());
}

} // namespace foundation::platform
