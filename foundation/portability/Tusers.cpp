// User and group entries copied out of the platform layer's look-ups into the library's strings.
#include <foundation/portability/Tusers.h>

#include "foundation/platform/userEntries.h"

namespace {

// Copies a platform user record into a TuserEntry. On a nonzero status it returns -1 before
// touching entry, which is what leaves the caller's entry unchanged on failure.
int fromUser(int rc, const foundation::platform::UserEntry& found, TuserEntry& entry) {
    if (rc != 0)
        return -1;
    entry.fName = Tstring(found.fName.c_str());
    entry.fRealName = Tstring(found.fRealName.c_str());
    entry.fHome = Tstring(found.fHome.c_str());
    entry.fShell = Tstring(found.fShell.c_str());
    entry.fUid = found.fUid;
    entry.fGid = found.fGid;
    return 0;
}

// Copies a platform group record in the same way. fMembers is emptied first, so members from an
// earlier look-up into the same entry do not remain; members keep the platform's order.
int fromGroup(int rc, const foundation::platform::GroupEntry& found, TgroupEntry& entry) {
    if (rc != 0)
        return -1;
    entry.fName = Tstring(found.fName.c_str());
    entry.fGid = found.fGid;
    entry.fMembers.reset();
    for (const std::string& member : found.fMembers)
        entry.fMembers.addLast(Tstring(member.c_str()));
    return 0;
}

} // namespace

int TuserEntry::find(const char* name, TuserEntry& entry) {
    foundation::platform::UserEntry found;
    return fromUser(foundation::platform::findUser(name, found), found, entry);
}

int TuserEntry::find(uint32_t uid, TuserEntry& entry) {
    foundation::platform::UserEntry found;
    return fromUser(foundation::platform::findUser(uid, found), found, entry);
}

// Looks up by id, so the entry describes the effective user, not the real one; an id with no
// database entry gives -1.
int TuserEntry::current(TuserEntry& entry) {
    return find(foundation::platform::effectiveUserId(), entry);
}

int TgroupEntry::find(const char* name, TgroupEntry& entry) {
    foundation::platform::GroupEntry found;
    return fromGroup(foundation::platform::findGroup(name, found), found, entry);
}

int TgroupEntry::find(uint32_t gid, TgroupEntry& entry) {
    foundation::platform::GroupEntry found;
    return fromGroup(foundation::platform::findGroup(gid, found), found, entry);
}

// Looks up by the effective group id, so it fails in the same way when that id has no group entry.
int TgroupEntry::current(TgroupEntry& entry) {
    return find(foundation::platform::effectiveGroupId(), entry);
}
