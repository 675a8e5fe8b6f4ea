// Objects that stand for one file or one directory on disk. `TfileSystemEntity` keeps the
// entry's directory and name apart, answers whether it is set and valid, reads and sets its
// times, renames and removes it, and turns every failure into a numbered error that it shows,
// as a message naming the entry, through the application's optional `TfileErrorReporter`.
// `Tdirectory` adds the operations on a directory's entries. Removal and renaming work relative
// to the open directory that holds the entry and never follow a symbolic link that is the entry
// itself, so they cannot reach outside the directory they were asked to work in.
#pragma once

#include <foundation/core/Tmetaclass.h>
#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>
#include <foundation/units/Ttime.h>

#include <cstdint>

class TfilePath;

FOUNDATION_METACLASS(TfileSystemEntity);
FOUNDATION_METACLASS(Tdirectory);

/// The application's receiver of file-system messages. The entities call only `alert`, the
/// third virtual operation (after the destructor and `inform`).
class FOUNDATION_API TfileErrorReporter {
public:
    virtual ~TfileErrorReporter();
    /// A message that needs no attention; the default ignores it.
    virtual void inform(const Tstring& message);
    /// A failure to show to the user.
    virtual void alert(const Tstring& message) = 0;
};

/// The kinds of entry that `Tdirectory` looks for.
enum TdirEntryType : int32_t {
    kFileEntry = 0,      ///< anything that is not a directory
    kDirectoryEntry = 1, ///< a directory (or a link to one)
    kAnyEntry = 2        ///< either
};

/// One file or one directory on disk, named by its directory path and its name.
class FOUNDATION_API TfileSystemEntity {
    FOUNDATION_TYPED_ROOT_CLASS(TfileSystemEntity)

    /// What the entity stands for.
    enum Type : int32_t { kDirectory = 0, kFile = 1 };

    /// The numbered errors that the entity reports (`handleError`); each has a message text.
    enum Error : int32_t {
        kTimeError = 1,               ///< reading a creation or modification time failed
        kRemoveDenied = 2,            ///< removing: permission denied
        kRemoveIoError = 3,           ///< removing: input/output error
        kRemoveMissingDirectory = 4,  ///< removing a directory: missing or not a directory
        kRemoveDirectoryNotEmpty = 5, ///< removing a directory: it still has entries
        kRemoveDirectoryFailed = 6,   ///< removing a directory: any other failure
        kRemoveMissingFile = 7,       ///< removing a file: it does not exist
        kRemoveFileFailed = 8,        ///< removing a file: any other failure
        kRenameFailed = 9,            ///< renaming failed
        kMakeDirectoryFailed = 10,    ///< creating a directory failed
        kOpenFailed = 11,
        kReadFailed = 12,
        kWriteFailed = 13,
        kCloseFailed = 14,
        kCopyFailed = 15,
        kMoveFailed = 16,
        kAttributesFailed = 17 ///< changing an entry's attributes (its times) failed
    };
    /// Status values with texts of their own (`getStatusString`).
    enum Status : int32_t { kStatusNoMemory = 254, kStatusFailed = 255 };

    /// An unset file entity without a reporter.
    TfileSystemEntity() noexcept;
    /// An unset entity of `type` reporting to `reporter` (not owned; may be null).
    TfileSystemEntity(Type type, TfileErrorReporter* reporter) noexcept;
    /// Shares the strings and copies the type, the set-disabled flag and the reporter pointer.
    /// The copy never owns the reporter (two owners would destroy it twice).
    TfileSystemEntity(const TfileSystemEntity& other) noexcept;
    /// Copies the two strings and the set-disabled flag; type and reporter stay.
    TfileSystemEntity& operator=(const TfileSystemEntity& other) noexcept;
    /// Destroys the reporter when the entity owns it.
    virtual ~TfileSystemEntity();

    /// Sets the entry from `path`, unless the set-disabled flag is on (then false, unchanged).
    /// A directory entity takes `path` as its directory path ("." when empty); a file entity
    /// splits it at its last "/" ("/" when that is the first character, "." without a slash).
    /// With `allowInvalid` zero an entity that is not valid afterwards gets its previous name
    /// and path back and the answer is false.
    virtual bool setFullName(const Tstring& path, unsigned char allowInvalid);
    /// Clears the name, the path and the set-disabled flag.
    void unSet() noexcept;
    /// From now on the name and path cannot change (until `unSet`).
    void disableSet() noexcept { fSetDisabled = true; }
    bool setDisabled() const noexcept { return fSetDisabled; }

    Type type() const noexcept { return fType; }
    TfileErrorReporter* errorReporter() const noexcept { return fReporter; }
    /// Replaces the reporter (destroying an owned one first); with `owns` the entity destroys
    /// `reporter` with itself.
    void setErrorReporter(TfileErrorReporter* reporter, bool owns) noexcept;

    /// A file entity with a name, or a directory entity with a path.
    bool isSet() const noexcept;
    /// Set, existing, and of the entity's kind (regular file or directory; links followed).
    bool isValid() const;
    /// The full name exists (links followed).
    bool exists() const;

    /// The directory path ("." when empty) joined with the name by "/"; for a directory
    /// entity, its path.
    Tstring fullName() const;
    /// `fullName()` into `out`; false (and `out` untouched) when the entity is not set.
    bool getFullName(Tstring& out) const;
    /// The name; false when not set.
    bool getName(Tstring& out) const;
    /// For a set and valid entity, the part of the full name before its last "/" ("/" when that
    /// is the first character, "." when there is none); false otherwise.
    bool getDirectoryPath(Tstring& out) const;
    /// The directory path as stored (for a directory entity, the directory itself).
    const Tstring& directoryPath() const noexcept { return fDirectory; }
    /// The name as stored (empty for a directory entity).
    const Tstring& name() const noexcept { return fName; }
    /// True when `text` contains a "/".
    static bool isPath(const Tstring& text) noexcept;

    /// The status-change time (the closest the system keeps to a creation time; the birth
    /// time where the file system records one). Failure reports error 1; an entity that is not
    /// valid answers the machine epoch.
    Ttime creationTime() const;
    /// The modification time; failures as `creationTime`.
    Ttime modificationTime() const;
    /// Sets the modification time (the access time too); false and error 17 on failure.
    bool setModificationTime(const Ttime& time);
    /// Sets the modification time to now.
    bool touch();
    /// True when this entry was modified before `other` (both must be valid).
    bool isOlderThan(const TfileSystemEntity& other) const;
    /// True when this entry was modified after `other` (both must be valid).
    bool isYoungerThan(const TfileSystemEntity& other) const;

    /// Renames the entry within its directory to `newName`, which must be one component (not
    /// empty, no "/", not "." or ".."); an existing entry of that name is replaced as the
    /// system's rename does. On success the entity names the renamed entry. Failure reports
    /// error 9 and answers false.
    bool setName(const Tstring& newName);
    /// Removes the directory (only when empty) or the file; a symbolic link is removed itself,
    /// never what it points to. True on success; otherwise reports the error of the table
    /// (2 to 8) and answers false.
    bool remove();

    /// Appends `separator` to `text` unless it already ends with it, drops one leading
    /// separator from `tail`, then appends `tail`. False when the string could not grow.
    static bool appendExtension(Tstring& text, char separator, const Tstring& tail);
    /// The message text of error `code` (1 to 17; any other gives the unknown-error text).
    static bool getErrorString(Tstring& out, int code);
    /// The format that surrounds error texts: one for directories, one for files.
    bool getFormatText(Tstring& out) const;
    /// The text of status 254 (no memory) or 255 (any other failure); false for other values.
    static bool getStatusString(Tstring& out, long status);

    /// Formats the entity's format text with the error text of `code` and the full name and
    /// passes it to `showAlert`.
    void handleError(int code) const;
    /// Gives `message` to the reporter's alert; nothing happens without a reporter.
    void showAlert(const Tstring& message) const;
    /// Shows the text of a failure to build a message (`getStatusString`).
    void handleStatus(long status) const;

protected:
    /// Reports error 1 and gives the machine epoch when the time cannot be read.
    Ttime readTime(bool modification) const;

    Tstring fName;
    Tstring fDirectory;
    TfileErrorReporter* fReporter = nullptr;
    bool fOwnsReporter = false;
    bool fSetDisabled = false;
    Type fType = kFile;
};

/// A directory entity with the operations on its entries.
class FOUNDATION_API Tdirectory : public TfileSystemEntity {
    FOUNDATION_TYPED_CLASS(Tdirectory)

    /// An unset directory reporting to `reporter` (not owned; may be null).
    explicit Tdirectory(TfileErrorReporter* reporter = nullptr) noexcept;
    Tdirectory(const Tdirectory& other) noexcept = default;
    Tdirectory& operator=(const Tdirectory& other) noexcept = default;
    ~Tdirectory() override;

    /// True when `name` inside this directory exists and is of `type` (links followed).
    bool hasA(const Tstring& name, TdirEntryType type) const;
    /// When `parent` is valid and has a directory `name`, this object becomes that directory.
    bool set(const Tstring& name, const Tdirectory& parent);
    /// `set(name, *this)`: moves down into the subdirectory `name`.
    bool set(const Tstring& name);
    /// Takes over the full name of another valid directory.
    bool set(const Tdirectory& other);
    /// Creates the directory `name` in `parent` when `parent` has no entry of that name, then
    /// `set(name, parent)`. False when the creation or the set fails.
    bool makeAndSet(const Tstring& name, const Tdirectory& parent);
    /// `makeAndSet(name, *this)`.
    bool makeAndSet(const Tstring& name);
    /// Creates the directory `name` inside this one; error 10 and false on failure.
    bool makeSubDir(const Tstring& name) const;
    /// Counts the entries of `type` in a valid directory, not counting "." and "..". False
    /// (and `count` untouched) for an invalid directory.
    bool numberOf(unsigned long& count, TdirEntryType type) const;

    using TfileSystemEntity::remove;
    /// Removes the entry `name` of this directory: a file or a symbolic link (the link itself)
    /// is removed as a file, a directory only when it is empty. "TemporaryItems" is never
    /// removed. `name` is one component. Failures are reported as by `remove()`.
    bool remove(const Tstring& name);

    /// Sets `path` to the full name (the directory must exist; throws as `TfilePath::setPath`).
    bool getPath(TfilePath& path) const;
    /// `setFullName(text, allowInvalid)`.
    bool setPath(const Tstring& text, unsigned char allowInvalid);
};
