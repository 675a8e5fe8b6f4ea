// User and group entries: who a user is (name, ids, home directory, shell) and which users a
// group holds, from the system's user and group databases. Look-ups are reentrant, so threads
// may look up at the same time.
#pragma once

#include <foundation/container/TstringArray.h>
#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

/// One user of the system.
class FOUNDATION_API TuserEntry {
public:
    Tstring fName;
    /// The comment field; its first comma-separated part is usually the person's name.
    Tstring fRealName;
    Tstring fHome;
    Tstring fShell;
    uint32_t fUid = 0;
    uint32_t fGid = 0;

    /// The user named `name`. 0, or -1 (the entry unchanged) when there is none or the look-up
    /// failed.
    static int find(const char* name, TuserEntry& entry);
    /// The user with the id `uid`; as above.
    static int find(uint32_t uid, TuserEntry& entry);
    /// The effective user of the process; as above.
    static int current(TuserEntry& entry);
};

/// One group of the system and its listed members (users whose primary group it is are not
/// listed, as in the group database).
class FOUNDATION_API TgroupEntry {
public:
    Tstring fName;
    uint32_t fGid = 0;
    TstringArray fMembers;

    /// The group named `name`. 0, or -1 (the entry unchanged) when there is none or the
    /// look-up failed.
    static int find(const char* name, TgroupEntry& entry);
    /// The group with the id `gid`; as above.
    static int find(uint32_t gid, TgroupEntry& entry);
    /// The effective group of the process; as above.
    static int current(TgroupEntry& entry);
};
