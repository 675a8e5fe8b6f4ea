// File paths as they travel through the library: `TfilePath` holds a path whose "$NAME"
// components have been replaced by the values of environment variables and which has been made
// absolute, with forward slashes and no "." or ".." components. Existing paths are resolved by
// the system (symbolic links followed); a path that does not exist keeps the resolved form of its
// longest existing prefix followed by the rest normalised by its text alone, so two spellings of
// one missing file still agree. Paths are byte strings: case matters, and any byte but NUL may
// appear in a name. `TdirectoryPath` is a `TfilePath` that its holder uses to name a directory.
#pragma once

#include <foundation/core/Texception.h>
#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>
#include <foundation/units/Ttime.h>

#include <cstdint>

/// An absolute, normalised file path ("/" separated; empty for no path).
///
/// Failures of the system calls behind `setPath` (without `allowInvalid`), `push` (without
/// `allowInvalid`), `modifyTime` and `size` throw `TfileException` with the status of the error
/// number. There is no length limit: paths and components of any length are handled without
/// truncation, and the system's own limits surface as errors (ENAMETOOLONG, status 9).
class FOUNDATION_API TfilePath {
public:
    /// The empty path.
    TfilePath() noexcept = default;
    TfilePath(const TfilePath& other) noexcept = default;
    /// `setPath(text, 1)`.
    TfilePath(const Tstring& text);
    /// `setPath(text, 1)`; a null `text` gives the empty path.
    TfilePath(const char* text);
    /// Virtual, unlike a plain value's, because the class has virtual operations and a derived
    /// class: arrays destroy their elements through this type.
    virtual ~TfilePath() = default;

    TfilePath& operator=(const TfilePath& other) noexcept = default;
    /// `setPath(text, 1)`.
    TfilePath& operator=(const Tstring& text);
    /// `setPath(text, 1)`.
    TfilePath& operator=(const char* text);

    /// Normalises `text` and stores it:
    /// 1. every "/"-separated component that starts with "$" is replaced by the value of the
    ///    process environment variable it names, when that is set (otherwise it stays as
    ///    written); a component that starts with "$$" is the same name with one "$" less, never
    ///    expanded (see `escape`); empty components, and those whose variable is set to the
    ///    empty text, are dropped, so "$EMPTY/x" with EMPTY empty is the relative "x";
    /// 2. the result is made absolute (relative to the current directory) and resolved: an
    ///    existing path through the system (links followed), a missing one as described above.
    /// When the path does not exist: with `allowInvalid` non-zero the normalised text is kept;
    /// with it zero the path becomes empty and `TfileException` is thrown (status 4 for a
    /// missing entry, 5 when a prefix is not a directory, and so on). A text with a NUL byte
    /// (possible through `Tstring`) cannot name a file: it is kept as expanded, or refused.
    virtual void setPath(const char* text, unsigned char allowInvalid);
    /// As `setPath(const char*, ...)` for a string, which may hold any bytes.
    virtual void setPath(const Tstring& text, unsigned char allowInvalid);
    /// True when the path names an existing entry (status of the path succeeds, links followed).
    virtual bool isValid() const;

    /// True when the path names a directory (or a link to one).
    bool isDirectory() const;
    /// "User": entries are not attributed to owners on this interface.
    Tstring owner() const;
    /// "Group": entries are not attributed to groups on this interface.
    Tstring group() const;
    /// The modification time. Throws `TfileException` when the entry cannot be examined.
    Ttime modifyTime() const;
    /// The size in bytes. Throws `TfileException` when the entry cannot be examined.
    uint64_t size() const;

    /// The normalised path.
    const Tstring& fullName() const noexcept { return fPath; }
    /// The directory part, as POSIX dirname ("/" separates; "." for the empty path).
    Tstring dirName() const;
    /// The last component, as POSIX basename ("/" for "/", "." for the empty path).
    Tstring baseName() const;
    /// The text after the last "." of the last component (empty without one).
    Tstring extension() const;
    bool isEmpty() const noexcept { return fPath.isEmpty(); }

    /// Appends `name` after a "/" (none is added when the path already ends with one) and calls
    /// `setPath` with the result; throws as `setPath` does when `allowInvalid` is zero. Neither
    /// the stored path nor `name` is expanded again: both are escaped first, so a name read from
    /// the disk (a file called "$HOME") stays that name.
    void push(const Tstring& name, unsigned char allowInvalid = 1);
    /// Removes and returns the last component of an existing path ("/a" leaves "/"). A path
    /// that does not exist, the empty path and "/" are left alone and give the empty string.
    Tstring pop();

    /// `text` with one more "$" before every "/"-separated component that starts with "$", so
    /// that `setPath` takes the text as it is: `TfilePath(TfilePath::escape(name))` names the
    /// entry `name` even when it looks like a variable. Texts without such a component come
    /// back unchanged. The library escapes every name it reads from the disk.
    static Tstring escape(const Tstring& text);

    /// Equal when the normalised paths are the same bytes, or when both name existing entries
    /// that are one file (same device and inode: hard links, case-insensitive file systems).
    /// Names that differ only in case are different names.
    bool operator==(const TfilePath& other) const;
    /// Compares with `TfilePath(text)`.
    bool operator==(const Tstring& text) const;
    bool operator==(const char* text) const;
    bool operator!=(const TfilePath& other) const { return !(*this == other); }
    bool operator!=(const Tstring& text) const { return !(*this == text); }
    bool operator!=(const char* text) const { return !(*this == text); }

private:
    Tstring fPath;
};

/// A `TfilePath` that its holder uses to name a directory. It adds nothing to the path and
/// checks nothing: whether the directory exists is asked of the path (`isValid`,
/// `isDirectory`) like any other.
class FOUNDATION_API TdirectoryPath : public TfilePath {
public:
    TdirectoryPath() noexcept = default;
    TdirectoryPath(const TdirectoryPath& other) noexcept = default;
    /// The same path as `path`.
    TdirectoryPath(const TfilePath& path) noexcept : TfilePath(path) {}
    /// `setPath(text, 1)`.
    TdirectoryPath(const Tstring& text) : TfilePath(text) {}
    /// `setPath(text, 1)`.
    TdirectoryPath(const char* text) : TfilePath(text) {}
    TdirectoryPath& operator=(const TdirectoryPath& other) noexcept = default;
    using TfilePath::operator=;
};
