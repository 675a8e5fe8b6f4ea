// Walking the entries of one directory. The iterator reads the directory through the platform's
// directory stream: it stands on the first entry once constructed, and each step costs no more
// than the system's read of the next entry and a copy of its name into a reused string. Whether
// an entry is a directory comes from the type that the directory listing reports; only entries
// of unknown type and symbolic links are examined further (a link to a directory counts as a
// directory). Entries come in the system's order and include "." and "..".
#pragma once

#include <foundation/core/api.h>
#include <foundation/file/TfilePath.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

class Tdirectory;

namespace foundation::platform {
class DirectoryReader;
}

/// An iterator over the entries of one directory.
///
/// Positions count delivered entries: `position()` is the number of the current entry (0 for
/// the first), `setPosition(n)` rewinds and steps `n` times, `rewind()` starts the walk again
/// from the directory's current contents. A directory that cannot be read gives an iterator
/// that is done at once.
class FOUNDATION_API TdirIterator {
public:
    /// An iterator over nothing (done).
    TdirIterator() noexcept;
    explicit TdirIterator(const TfilePath& directory);
    explicit TdirIterator(const TdirectoryPath& directory);
    explicit TdirIterator(const Tdirectory& directory);
    explicit TdirIterator(const Tstring& directory);
    TdirIterator(const TdirIterator&) = delete;
    TdirIterator& operator=(const TdirIterator&) = delete;
    virtual ~TdirIterator();

    /// Steps to the next entry; nothing once done.
    void next();
    /// Steps until the current entry is not a directory, or the walk ends.
    void nextFile();
    /// Steps until the current entry is a directory, or the walk ends.
    void nextDir();
    /// True when there is no current entry.
    bool isDone() const noexcept { return fDone; }

    /// The current entry's name (empty when done).
    const Tstring& name() const noexcept { return fName; }
    unsigned nameLength() const noexcept { return fName.size(); }
    /// The directory, "/" and the name.
    Tstring fullName() const;
    /// The directory being walked, as given.
    const Tstring& dirName() const noexcept { return fDirectory; }
    /// The path of `fullName()`, taken as it is (`TfilePath::escape`): an entry named like a
    /// variable ("$HOME") is that entry, never expanded.
    TfilePath item() const;
    /// True when the current entry is a directory (or a link to one).
    bool isDir() const noexcept { return !fDone && fIsDirectory; }
    /// True when there is a current entry that is not a directory.
    bool isFile() const noexcept { return !fDone && !fIsDirectory; }
    /// The number of entries delivered so far (the current one included).
    unsigned long index() const noexcept { return fCount; }
    /// The number of the current entry (entries delivered before it).
    long position() const noexcept {
        return fDone ? static_cast<long>(fCount) : static_cast<long>(fCount) - 1;
    }
    /// Rewinds, then steps `position` times (a negative one counts as 0).
    void setPosition(long position);
    /// Starts again at the first entry.
    void rewind();

    /// Walks another directory (nothing: done).
    void reset();
    void reset(const TfilePath& directory);
    void reset(const TdirectoryPath& directory);
    void reset(const Tdirectory& directory);
    void reset(const Tstring& directory);

private:
    void open(const Tstring& directory);
    void read();

    Tstring fDirectory;
    foundation::platform::DirectoryReader* fReader = nullptr;
    bool fIsDirectory = false;
    Tstring fName;
    unsigned long fCount = 0;
    bool fDone = true;
};
