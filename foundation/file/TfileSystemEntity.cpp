// File-system entities over the platform's file-system service. Every failure becomes one of the
// numbered errors; its message is the entity's format text (one for directories, one for files)
// filled with the error's text and the entry's full name, all numbered resource strings, and goes
// to the reporter's alert. Removal and renaming go through the platform's directory-relative
// calls, so a symbolic link that is the entry is removed or renamed itself, and a name inside a
// directory is reached without following links in its intermediate components.
#include <foundation/file/TfileSystemEntity.h>

#include <foundation/core/Texception.h>
#include <foundation/file/TdirIterator.h>
#include <foundation/file/TfilePath.h>

#include "foundation/file/TfilePathPrivate.h"
#include "foundation/platform/fileSystem.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

FOUNDATION_DEFINE_TYPED_CLASS(TfileSystemEntity, "TfileSystemEntity",
                              FOUNDATION_CREATOR(TfileSystemEntity), 0)
FOUNDATION_DEFINE_TYPED_CLASS(Tdirectory, "Tdirectory", FOUNDATION_CREATOR(Tdirectory), 0,
                              TfileSystemEntity)

namespace {

using foundation::detail::timeFromSeconds;
using foundation::detail::toStd;

namespace platform = foundation::platform;

// The resource numbers of the messages.
constexpr int32_t kFirstErrorText = 1676; // error 1; errors 1 to 17 are consecutive
constexpr int32_t kUnknownErrorText = 1694;
constexpr int32_t kOtherFormat = 1669;
constexpr int32_t kDirectoryFormat = 1670;
constexpr int32_t kFileFormat = 1671;
constexpr int32_t kNoMemoryText = 1695;
constexpr int32_t kFailedText = 1696;
constexpr int kLastError = TfileSystemEntity::kAttributesFailed;

// `directory` and `name` joined by one "/" ("." for an empty directory).
Tstring join(const Tstring& directory, const Tstring& name) {
    // An empty directory becomes ".", so out is never empty and the last-character test below
    // always has a character to read: join("", "x") gives "./x".
    Tstring out = directory.isEmpty() ? Tstring(".") : directory;
    // No second slash is added: join("/", "x") gives "/x" and join("/a", "x") gives "/a/x". An
    // empty name leaves a trailing slash: join("/a", "") gives "/a/".
    if (out[out.size() - 1] != '/')
        out.append("/", 1);
    out.append(name);
    return out;
}

// A directory's path split into the directory that holds it and its own name, trailing slashes
// ignored: "/a/b" gives "/a" and "b", "b" gives "." and "b", "/" gives "/" and "".
void splitDirectory(const std::string& path, std::string& parent, std::string& leaf) {
    std::string trimmed = path;
    // Trailing slashes are dropped, but a lone "/" is kept: "a/b//" becomes "a/b" and "//" becomes
    // "/".
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    // Only the last slash splits, so repeated slashes before it stay with the parent: "a//b" gives
    // "a/" and "b".
    size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        parent.assign(1, '.');
        leaf = trimmed;
    } else if (slash == 0) {
        parent.assign(1, '/');
        leaf = trimmed.substr(1);
    } else {
        parent = trimmed.substr(0, slash);
        leaf = trimmed.substr(slash + 1);
    }
}

// The numbered error for a failed removal.
int removalError(int error, bool directory) {
    // Permission and input/output errors map the same way for both kinds, before the kind is
    // looked at.
    switch (error) {
    case EACCES:
    case EPERM: return TfileSystemEntity::kRemoveDenied;
    case EIO: return TfileSystemEntity::kRemoveIoError;
    default: break;
    }
    // A directory failing with ENOTEMPTY gives 5, and one failing with any unlisted value such as
    // EBUSY gives 6. A file failing with EEXIST gives 8.
    if (directory) {
        switch (error) {
        case ENOENT:
        case ENOTDIR: return TfileSystemEntity::kRemoveMissingDirectory;
        // The system says "exists" or "not empty" for a directory that still has entries.
        case EEXIST:
        case ENOTEMPTY: return TfileSystemEntity::kRemoveDirectoryNotEmpty;
        default: return TfileSystemEntity::kRemoveDirectoryFailed;
        }
    }
    // A path through something that is not a directory names no file either.
    return error == ENOENT || error == ENOTDIR ? TfileSystemEntity::kRemoveMissingFile
                                               : TfileSystemEntity::kRemoveFileFailed;
}

} // namespace

TfileErrorReporter::~TfileErrorReporter() = default;

// The base ignores informational messages, so a reporter needs to implement only alert.
void TfileErrorReporter::inform(const Tstring&) {}

// ---------------------------------------------------------------------------------------------

TfileSystemEntity::TfileSystemEntity() noexcept = default;

TfileSystemEntity::TfileSystemEntity(Type type, TfileErrorReporter* reporter) noexcept
    : fReporter(reporter), fType(type) {}

// The copy shares the reporter pointer but never owns it, so only the original deletes it.
TfileSystemEntity::TfileSystemEntity(const TfileSystemEntity& other) noexcept
    : fName(other.fName), fDirectory(other.fDirectory), fReporter(other.fReporter),
      fOwnsReporter(false), fSetDisabled(other.fSetDisabled), fType(other.fType) {}

// The type, the reporter and its ownership are left as they were, so the copied strings are then
// read by this entity's own type.
TfileSystemEntity& TfileSystemEntity::operator=(const TfileSystemEntity& other) noexcept {
    fName = other.fName;
    fDirectory = other.fDirectory;
    fSetDisabled = other.fSetDisabled;
    return *this;
}

TfileSystemEntity::~TfileSystemEntity() {
    // Only a reporter handed over with owns set is deleted; one given to a constructor never is.
    if (fOwnsReporter)
        delete fReporter;
}

void TfileSystemEntity::setErrorReporter(TfileErrorReporter* reporter, bool owns) noexcept {
    // Passing the currently owned reporter again does not delete it. A null reporter is never
    // owned, whatever owns says.
    if (fOwnsReporter && fReporter != reporter)
        delete fReporter;
    fReporter = reporter;
    fOwnsReporter = owns && reporter;
}

bool TfileSystemEntity::setFullName(const Tstring& path, unsigned char allowInvalid) {
    if (fSetDisabled)
        return false;
    // The old strings are saved so a refused path can be put back below.
    Tstring oldName = fName;
    Tstring oldDirectory = fDirectory;
    if (fType == kDirectory) {
        // A directory entity keeps its whole path in fDirectory and an empty fName.
        fDirectory = path.isEmpty() ? Tstring(".") : path;
        fName.clear();
    } else {
        // "a/b/c" gives directory "a/b" and name "c"; "/c" gives "/" and "c"; "c" gives "." and
        // "c". "a/" gives an empty name, which isSet treats as unset.
        long slash = path.rindex('/');
        if (slash < 0) {
            fName = path;
            fDirectory = ".";
        } else {
            const unsigned long at = static_cast<unsigned long>(slash);
            fName = Tstring(*path + at + 1, path.size() - at - 1);
            fDirectory = at == 0 ? Tstring("/") : Tstring(*path, at);
        }
    }
    // Validity means the entry exists and is of the entity's kind, so with allowInvalid zero a
    // path to a missing entry is refused.
    if (!allowInvalid && !isValid()) {
        fName = oldName;
        fDirectory = oldDirectory;
        return false;
    }
    return true;
}

void TfileSystemEntity::unSet() noexcept {
    fName.clear();
    fDirectory.clear();
    fSetDisabled = false;
}

bool TfileSystemEntity::isSet() const noexcept {
    // A file entity is set by its name alone, since its directory falls back to "."; a directory
    // entity is set by its path.
    return fType == kDirectory ? !fDirectory.isEmpty() : !fName.isEmpty();
}

bool TfileSystemEntity::isValid() const {
    if (!isSet())
        return false;
    platform::EntryStatus status;
    // Any failure to query the entry, including a missing one, counts as not valid, and no error
    // is reported here.
    if (platform::entryStatus(toStd(fullName()), status) != 0)
        return false;
    // The kind must match exactly: a file entity on a directory is invalid, and so is either
    // entity on an entry of any other kind.
    return status.kind ==
           (fType == kDirectory ? platform::EntryKind::directory : platform::EntryKind::file);
}

bool TfileSystemEntity::exists() const {
    platform::EntryStatus status;
    // isSet is tested first, so an unset entity never asks the system; an entry of any kind
    // counts.
    return isSet() && platform::entryStatus(toStd(fullName()), status) == 0;
}

Tstring TfileSystemEntity::fullName() const {
    if (fType == kDirectory)
        return fDirectory.isEmpty() ? Tstring(".") : fDirectory;
    return join(fDirectory, fName);
}

bool TfileSystemEntity::getFullName(Tstring& out) const {
    if (!isSet())
        return false;
    out = fullName();
    return true;
}

bool TfileSystemEntity::getName(Tstring& out) const {
    if (!isSet())
        return false;
    out = fName;
    return true;
}

bool TfileSystemEntity::getDirectoryPath(Tstring& out) const {
    if (!isValid())
        return false;
    // For a file entity this gives the stored directory. For a directory entity, "/a/b" gives "/a"
    // and "b" gives ".".
    Tstring full = fullName();
    long slash = full.rindex('/');
    if (slash < 0)
        out = ".";
    else if (slash == 0)
        out = "/";
    else
        out = Tstring(*full, static_cast<unsigned long>(slash));
    return true;
}

bool TfileSystemEntity::isPath(const Tstring& text) noexcept {
    return text.index('/') >= 0;
}

Ttime TfileSystemEntity::readTime(bool modification) const {
    if (!isValid())
        return Ttime::machineEpoch();
    std::string full = toStd(fullName());
    // One trailing slash is dropped unless a colon precedes it or the name is only "/": "/a/b/" is
    // queried as "/a/b", and "x:/" as it is.
    if (full.size() > 1 && full.back() == '/' && full[full.size() - 2] != ':')
        full.pop_back();
    platform::EntryStatus status;
    // The entry passed isValid just before, so a failure at this point is reported as error 1 and
    // the epoch is returned.
    if (platform::entryStatus(full, status) != 0) {
        handleError(kTimeError);
        return Ttime::machineEpoch();
    }
    if (modification)
        return timeFromSeconds(status.modifySeconds);
    // A negative birth time means the file system records none, and the status-change time is used
    // in its place.
    return timeFromSeconds(status.birthSeconds >= 0 ? status.birthSeconds : status.changeSeconds);
}

Ttime TfileSystemEntity::creationTime() const {
    return readTime(false);
}

Ttime TfileSystemEntity::modificationTime() const {
    return readTime(true);
}

bool TfileSystemEntity::setModificationTime(const Ttime& time) {
    // Only isSet is checked, so a missing entry reaches the system call and is reported there as
    // error 17.
    if (!isSet())
        return false;
    if (platform::setModifyTime(toStd(fullName()), time.osTime()) != 0) {
        handleError(kAttributesFailed);
        return false;
    }
    return true;
}

bool TfileSystemEntity::touch() {
    return setModificationTime(Ttime());
}

bool TfileSystemEntity::isOlderThan(const TfileSystemEntity& other) const {
    // Validity is checked first, so readTime reports nothing for an invalid side. Equal times make
    // both isOlderThan and isYoungerThan false.
    return isValid() && other.isValid() && modificationTime() < other.modificationTime();
}

bool TfileSystemEntity::isYoungerThan(const TfileSystemEntity& other) const {
    return isValid() && other.isValid() && modificationTime() > other.modificationTime();
}

bool TfileSystemEntity::setName(const Tstring& newName) {
    // Renaming an unset or locked entity is reported as error 9 even though no system call is
    // made.
    if (!isSet() || fSetDisabled) {
        handleError(kRenameFailed);
        return false;
    }
    std::string directory, from;
    if (fType == kDirectory) {
        // A directory is renamed inside its parent: "/a/b" is renamed as "b" within "/a".
        splitDirectory(toStd(fDirectory), directory, from);
    } else {
        directory = toStd(fDirectory.isEmpty() ? Tstring(".") : fDirectory);
        from = toStd(fName);
    }
    if (platform::renameEntry(directory, from, toStd(newName)) != 0) {
        handleError(kRenameFailed);
        return false;
    }
    // The entity follows the entry: "/a/b" renamed to "c" becomes "/a/c", and "b" becomes "./c"
    // because splitDirectory gave ".". For a file, only fName changes.
    if (fType == kDirectory)
        fDirectory = join(Tstring(directory.data(), directory.size()), newName);
    else
        fName = newName;
    return true;
}

bool TfileSystemEntity::remove() {
    int error = 0;
    if (fType == kDirectory) {
        std::string parent, leaf;
        // fullName supplies "." for an empty path, so even an unset directory entity reaches the
        // system call, and its failure is reported.
        splitDirectory(toStd(fullName()), parent, leaf);
        error = platform::removeEntry(parent, leaf, platform::RemoveKind::directory);
    } else {
        error = platform::removeEntry(toStd(fDirectory.isEmpty() ? Tstring(".") : fDirectory),
                                      toStd(fName), platform::RemoveKind::file);
    }
    if (error == 0)
        return true;
    // removalError maps the system's error number to codes 2 to 8 according to the entity's kind.
    handleError(removalError(error, fType == kDirectory));
    return false;
}

bool TfileSystemEntity::appendExtension(Tstring& text, char separator, const Tstring& tail) {
    // expected counts what the appends should add, so a string that could not grow shows up as a
    // size mismatch. For example, "name", '.', ".txt" gives "name.txt" with expected 4 + 1 + 3 =
    // 8.
    unsigned long expected = text.size();
    if (text.isEmpty() || text[text.size() - 1] != separator) {
        text.append(&separator, 1);
        ++expected;
    }
    const char* from = *tail;
    unsigned long length = tail.size();
    // Only one leading separator is dropped: a tail of "..txt" appends ".txt".
    if (length > 0 && from[0] == separator) {
        ++from;
        --length;
    }
    text.append(from, length);
    expected += length;
    return text.size() == expected;
}

bool TfileSystemEntity::getErrorString(Tstring& out, int code) {
    // Code 9 reads resource 1684 (1676 + 8). A code of 0, 18 or a negative one reads 1694.
    out.set(TstringId(code >= 1 && code <= kLastError ? kFirstErrorText + (code - 1)
                                                      : kUnknownErrorText));
    return !out.isEmpty();
}

bool TfileSystemEntity::getFormatText(Tstring& out) const {
    // Any fType other than the two named values falls through to the generic format.
    int32_t number = fType == kDirectory ? kDirectoryFormat
                     : fType == kFile    ? kFileFormat
                                         : kOtherFormat;
    out.set(TstringId(number));
    return !out.isEmpty();
}

bool TfileSystemEntity::getStatusString(Tstring& out, long status) {
    // Any other status value gives no text, and handleStatus then shows nothing.
    if (status != kStatusNoMemory && status != kStatusFailed)
        return false;
    out.set(TstringId(status == kStatusNoMemory ? kNoMemoryText : kFailedText));
    return !out.isEmpty();
}

void TfileSystemEntity::handleError(int code) const {
    try {
        Tstring format, error;
        // If the format or error text is missing, the user still gets the generic failure text
        // rather than nothing.
        if (!getFormatText(format) || !getErrorString(error, code)) {
            handleStatus(kStatusFailed);
            return;
        }
        Tstring name = fullName();
        Tstring message;
        // The format receives the error text and then the full name, in that order.
        message.format(&format, &error, &name);
        if (message.isEmpty()) {
            handleStatus(kStatusFailed);
            return;
        }
        showAlert(message);
    } catch (const TmemoryException&) {
        handleStatus(kStatusNoMemory);
    } catch (const std::bad_alloc&) {
        handleStatus(kStatusNoMemory);
    }
}

void TfileSystemEntity::showAlert(const Tstring& message) const {
    // Without a reporter, every message is dropped, and the operations still return their own
    // failure values.
    if (fReporter)
        fReporter->alert(message);
}

void TfileSystemEntity::handleStatus(long status) const {
    Tstring text;
    if (getStatusString(text, status))
        showAlert(text);
}

// ---------------------------------------------------------------------------------------------

Tdirectory::Tdirectory(TfileErrorReporter* reporter) noexcept
    : TfileSystemEntity(kDirectory, reporter) {}

Tdirectory::~Tdirectory() = default;

bool Tdirectory::hasA(const Tstring& name, TdirEntryType type) const {
    // An empty name would make join produce the directory itself ("dir/"), so it is refused.
    if (!isSet() || name.isEmpty())
        return false;
    platform::EntryStatus status;
    if (platform::entryStatus(toStd(join(fullName(), name)), status) != 0)
        return false;
    switch (type) {
    case kAnyEntry: return true;
    case kDirectoryEntry: return status.kind == platform::EntryKind::directory;
    // kFileEntry matches any kind that is not a directory, not only regular files.
    case kFileEntry: return status.kind != platform::EntryKind::directory;
    }
    return false;
}

bool Tdirectory::set(const Tstring& name, const Tdirectory& parent) {
    // On failure this object keeps its old name, because the parent is checked first and
    // setFullName re-checks validity. A locked object also refuses.
    if (!parent.isValid() || !parent.hasA(name, kDirectoryEntry))
        return false;
    // The joined path is built before setFullName changes anything, so set(name), which passes
    // *this as the parent, reads the old path.
    return setFullName(join(parent.fullName(), name), 0);
}

bool Tdirectory::set(const Tstring& name) {
    return set(name, *this);
}

bool Tdirectory::set(const Tdirectory& other) {
    if (!other.isValid())
        return false;
    return setFullName(other.fullName(), 0);
}

bool Tdirectory::makeAndSet(const Tstring& name, const Tdirectory& parent) {
    // An existing entry of any kind skips creation. If that entry is a file, set then fails and
    // false is returned without an error message.
    if (!parent.hasA(name, kAnyEntry) && !parent.makeSubDir(name))
        return false;
    return set(name, parent);
}

bool Tdirectory::makeAndSet(const Tstring& name) {
    return makeAndSet(name, *this);
}

bool Tdirectory::makeSubDir(const Tstring& name) const {
    if (!isSet() || name.isEmpty())
        return false;
    const Tstring path = join(fullName(), name);
    if (platform::makeDirectory(toStd(path)) != 0) {
        // The message names the directory that could not be made.
        Tdirectory child(fReporter);
        // allowInvalid 1 keeps the path even though nothing exists there, so the message can name
        // it. The child shares fReporter without owning it.
        child.setFullName(path, 1);
        child.handleError(kMakeDirectoryFailed);
        return false;
    }
    return true;
}

bool Tdirectory::numberOf(unsigned long& count, TdirEntryType type) const {
    if (!isValid())
        return false;
    unsigned long n = 0;
    for (TdirIterator entries(*this); !entries.isDone(); entries.next()) {
        const Tstring& name = entries.name();
        // "." and ".." are skipped, so an empty directory counts 0.
        if (name == Tstring(".") || name == Tstring(".."))
            continue;
        // For kFileEntry an entry counts when isDir is false, and for kDirectoryEntry when it is
        // true.
        if (type == kAnyEntry || (type == kDirectoryEntry) == entries.isDir())
            ++n;
    }
    count = n;
    return true;
}

bool Tdirectory::remove(const Tstring& name) {
    if (name == Tstring("TemporaryItems") || name.isEmpty() || !isSet())
        return false;
    const Tstring path = join(fullName(), name);
    // The entry itself decides: a link is removed as a link, whatever it points to.
    platform::EntryStatus status;
    // If the entry cannot be queried at all, it is removed as a file.
    const bool directory = platform::entryStatus(toStd(path), status, false) == 0 &&
                           status.kind == platform::EntryKind::directory;
    // The removal works relative to this directory's full name, with name as the entry inside it.
    int error = platform::removeEntry(toStd(fullName()), toStd(name),
                                      directory ? platform::RemoveKind::directory
                                                : platform::RemoveKind::file);
    if (error == 0)
        return true;
    // The message names the child, in the words for its kind.
    TfileSystemEntity child(directory ? kDirectory : kFile, fReporter);
    // allowInvalid 1 keeps the child's path for the message even if the entry no longer exists or
    // is of another kind.
    child.setFullName(path, 1);
    child.handleError(removalError(error, directory));
    return false;
}

bool Tdirectory::getPath(TfilePath& path) const {
    // An entity's name is taken as it is, never expanded.
    path.setPath(TfilePath::escape(fullName()), 0);
    return true;
}

bool Tdirectory::setPath(const Tstring& text, unsigned char allowInvalid) {
    return setFullName(text, allowInvalid);
}
