// Lists of file paths and search paths. `TfilePathList` collects paths (also all the matches of
// a wildcard pattern); `TsearchPath` is an ordered list of existing directories searched for a
// file by name, built from a ";"-separated list or from a setting. Entries that are not
// directories are dropped silently when a search path is built, so a missing directory in a
// configured list never stops the others from being searched.
#pragma once

#include <foundation/container/TobjArray.h>
#include <foundation/core/api.h>
#include <foundation/file/TfilePath.h>
#include <foundation/string/Tstring.h>

class TstringArray;

/// An array of paths, searched by path equality (`TfilePath::operator==`).
class FOUNDATION_API TfilePathArray : public TobjArrayOf<TfilePath> {
public:
    using TobjArrayOf<TfilePath>::TobjArrayOf;
    using TobjArrayOf<TfilePath>::find;
};

/// A list of paths.
class FOUNDATION_API TfilePathList : public TfilePathArray {
public:
    /// An empty list growing by `increment` elements.
    explicit TfilePathList(unsigned increment = 8) noexcept : TfilePathArray(increment) {}

    using TfilePathArray::addLast;
    /// Appends `TfilePath(text)`. Returns 0.
    int addLast(const Tstring& text);
    /// Appends `TfilePath(text)`. Returns 0.
    int addLast(const char* text);
    /// Appends the path. Returns 0.
    int addLast(const TdirectoryPath& path);

    /// Appends every entry that the shell-style `pattern` ("*", "?", "[...]" in any component)
    /// matches, in the system's sorted order; a match that is a directory gets a trailing "/"
    /// before it is made a path. A component without wildcards must match exactly. Returns the
    /// number of paths appended (0 for no match or an unreadable directory).
    long addByPattern(const Tstring& pattern);

    /// 0 when an equal path is in the list, else -1.
    int find(const TfilePath& path) const { return TfilePathArray::find(path); }
    /// As find, with the index of the first equal path (the length when absent).
    int find(const TfilePath& path, unsigned& index) const {
        return TfilePathArray::find(path, index);
    }
    /// `find(TfilePath(text))`.
    int find(const Tstring& text) const;
    int find(const Tstring& text, unsigned& index) const;
    int find(const char* text) const;
    int find(const char* text, unsigned& index) const;
};

/// Directories in search order.
class FOUNDATION_API TsearchPath : public TfilePathList {
public:
    /// An empty search path growing by 8 elements.
    TsearchPath() noexcept : TfilePathList(8) {}
    /// The directories among `texts`, in order.
    explicit TsearchPath(const TstringArray& texts);

    /// Clears the list, then `setFromString` of the value of the setting `name` (read through
    /// GETENV). An unset setting leaves the list empty.
    void setFromVariable(const Tstring& name);
    /// Clears the list, then appends, in order, every piece of `list` that names a directory;
    /// pieces are separated by ";" or ":" (so the system's PATH reads too), and other pieces
    /// (missing entries, files, empty pieces) are dropped. A directory whose name holds ";" or
    /// ":" cannot be listed here: add it with `addLast`.
    void setFromString(const Tstring& list);

    /// Appends `TfilePath(text)` when it names a directory. Returns 0 when appended, else -1.
    int addLast(const Tstring& text);
    int addLast(const char* text);
    int addLast(const TfilePath& path);
    int addLast(const TdirectoryPath& path);
    /// Removes every directory.
    void clear() { reset(); }

    /// Directory `i` (no range check).
    TdirectoryPath operator[](unsigned long i) const {
        return TdirectoryPath(TfilePathList::operator[](static_cast<unsigned>(i)));
    }

    /// Looks for an entry named exactly `name` (byte equality) in each directory in order. At
    /// the first directory that has one, `result` becomes that directory with `name` pushed and
    /// the answer is true. Otherwise false, and `result` is untouched.
    bool findFile(const Tstring& name, TfilePath& result) const;
};
