// Preference items and the global manager that saves them. Each `TpreferenceItem` knows how to
// write the command text that restores it; `TglobalPrefMgr` keeps the registered items in order
// and writes a header followed by every item's command, one per line, to "userPrefs.zsc" in the
// preferences directory. The file is replaced as a whole (temporary file, synchronise, rename),
// so a kill or a crash during a save leaves the previous preferences or the new ones, never a
// stump.
#pragma once

#include <foundation/core/Tmetaclass.h>
#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

class Tbasket;
class Tdirectory;

FOUNDATION_METACLASS(TpreferenceItem);

/// The level at which a preference is set: 0 (none) to 4.
enum TprefSetLevel : int32_t {
    kPrefSetLevel0 = 0,
    kPrefSetLevel1 = 1,
    kPrefSetLevel2 = 2,
    kPrefSetLevel3 = 3,
    kPrefSetLevel4 = 4
};

/// One preference: its level, the levels it may be set at, a type number and a name.
class FOUNDATION_API TpreferenceItem {
    FOUNDATION_TYPED_ROOT_CLASS(TpreferenceItem)

    /// Level 0, no level allowed, type -1, no name.
    TpreferenceItem();
    /// Leaves the manager's list if it is still registered, so the manager never holds a
    /// pointer to a destroyed item.
    virtual ~TpreferenceItem();
    TpreferenceItem(const TpreferenceItem& other) = default;
    TpreferenceItem& operator=(const TpreferenceItem& other) = default;

    /// Writes into `out` the command text that restores this preference; the base writes
    /// nothing (and leaves `out` as it is).
    virtual void commandString(Tstring& out);

    /// Sets the level: 0 is always accepted; 1 to 4 only when flag bit level - 1 is set; other
    /// values (above 4, or negative) are refused. A refused level leaves the level unchanged.
    /// Answers whether the level was accepted.
    unsigned char setLevel(TprefSetLevel level);
    TprefSetLevel level() const noexcept { return fLevel; }
    /// Bit k - 1 set allows level k (k from 1 to 4); higher bits are kept and mean nothing.
    void setFlags(unsigned long flags) noexcept { fFlags = static_cast<uint32_t>(flags); }
    unsigned long flags() const noexcept { return fFlags; }

    long itemType() const noexcept { return fItemType; }
    void setItemType(long type) noexcept { fItemType = static_cast<int32_t>(type); }
    const Tstring& itemName() const noexcept { return fItemName; }
    void setItemName(Tstring& name) { fItemName = name; }

private:
    TprefSetLevel fLevel = kPrefSetLevel0;
    uint32_t fFlags = 0;
    int32_t fItemType = -1;
    Tstring fItemName;
};

/// The process-wide list of preference items and start-up baskets, and the saving of the
/// preferences. Everything is static.
class FOUNDATION_API TglobalPrefMgr {
public:
    /// Appends `item` (not owned; it leaves the list when destroyed).
    static void addPrefItem(TpreferenceItem& item);
    /// Appends `basket`, which must come from `new`: cleanUp deletes it.
    static void addBasket(Tbasket& basket);
    static unsigned numPrefItems();
    /// Item `index` in registration order, or null beyond the end.
    static TpreferenceItem* prefItem(unsigned int index);
    /// The first item of type `type` into `item`; answers 1 when found, else 0 and `item` null.
    static unsigned char getPrefItem(long type, TpreferenceItem*& item);
    /// The first item named `name` (exact comparison); as above.
    static unsigned char getPrefItem(Tstring& name, TpreferenceItem*& item);
    /// The directory that savePrefs writes into. A copy of `directory` is kept, so the caller's
    /// object may go away; the preference directories never change their path once set.
    static void setDirectory(Tdirectory& directory);
    /// The text written before the items, as it is (no line end is added).
    static void setHeader(const Tstring& header);
    static const Tstring& header();
    /// Writes the header (when not empty) and each item's command text followed by a line end
    /// to the directory's "userPrefs.zsc", replacing the file as a whole. Texts end at a NUL, as
    /// printing them with "%s" does. Answers true when the file was written; without a set
    /// directory, or when the file cannot be written, nothing changes on disk, false is
    /// answered and the reason goes to the error stream.
    static bool savePrefs();
    /// Deletes every registered basket (once each) and empties the list.
    static void cleanUp();
};
