// The user and group databases (the password and group files, or whatever the name service
// switch reads), through the reentrant look-ups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace foundation::platform {

struct UserEntry {
    std::string fName;
    std::string fRealName; ///< the comment field (its first comma-separated part is the name)
    std::string fHome;
    std::string fShell;
    uint32_t fUid = 0;
    uint32_t fGid = 0;
};

struct GroupEntry {
    std::string fName;
    uint32_t fGid = 0;
    std::vector<std::string> fMembers;
};

/// 0 and the entry; ENOENT when there is none; another errno value when the look-up failed.
int findUser(const char* name, UserEntry& entry);
int findUser(uint32_t uid, UserEntry& entry);
int findGroup(const char* name, GroupEntry& entry);
int findGroup(uint32_t gid, GroupEntry& entry);
/// The effective user and group of the process.
uint32_t effectiveUserId() noexcept;
uint32_t effectiveGroupId() noexcept;

} // namespace foundation::platform
