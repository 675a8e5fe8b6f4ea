// Named resource values looked up by section and key: `gResourceMap` maps section names to
// section maps (CMapStringToRes), which map keys to values (CMappedRes), each a text or an
// unsigned number. Client modules fill it with static objects:
//
//     static CMapStringToRes gUnits(gResourceMap, "Units");
//     static CMappedRes gMm(gUnits, "mm", "millimetres");
//     static CMappedRes gPlaces(gUnits, "places", 3u);
//
// and read it with GetResourceString("Units", "mm", "?") and GetResourceNumber. `gResourceMap`
// is constant-initialised, so static objects of any translation unit may register in it whatever
// the order of initialisation; a section must be constructed before the values registered in it
// (declare them after it, in the same file). An object that is destroyed leaves its map, so a
// module that is unloaded takes its values with it. Registering a name again replaces the earlier
// object, which is detached. Texts are not copied: they must outlive their CMappedRes (literals).
// Not thread-safe: registration happens during static initialisation.
#pragma once

#include <foundation/core/api.h>

#include <cstdint>

class CMapStringToRes;
class CMappedRes;

/// Section names to section maps.
class FOUNDATION_API CMapStringToMap {
public:
    constexpr CMapStringToMap() noexcept = default;
    /// Detaches every section still registered.
    ~CMapStringToMap();
    CMapStringToMap(const CMapStringToMap&) = delete;
    CMapStringToMap& operator=(const CMapStringToMap&) = delete;

    /// 1 with the stored value (a text's address or a number) when both the section and the key
    /// are found, else 0 (also for a null section or key).
    int GetResource(const char* section, const char* key, unsigned long& value) const;
    /// The section registered as `section`, or null.
    const CMapStringToRes* find(const char* section) const;
    /// The number of sections registered.
    uint32_t count() const noexcept;

private:
    friend class CMapStringToRes;
    struct Sections;
    // Made on the first registration, so that the map needs no run-time construction.
    Sections* fSections = nullptr;
};

/// Keys to values within one section.
class FOUNDATION_API CMapStringToRes {
public:
    /// Registers this section in `sections` under `section` (copied); a null name registers
    /// nothing.
    CMapStringToRes(CMapStringToMap& sections, const char* section);
    /// Leaves its sections map and detaches every value still registered.
    ~CMapStringToRes();
    CMapStringToRes(const CMapStringToRes&) = delete;
    CMapStringToRes& operator=(const CMapStringToRes&) = delete;

    /// The value registered as `key`, or null.
    const CMappedRes* find(const char* key) const;
    /// The number of values registered.
    uint32_t count() const noexcept;
    /// Whether this section is registered in a sections map.
    bool isRegistered() const noexcept { return fOwner != nullptr; }

private:
    friend class CMapStringToMap;
    friend class CMappedRes;
    struct Entries;
    CMapStringToMap* fOwner = nullptr;
    const void* fName = nullptr; // the name as stored in the owner's map
    Entries* fEntries = nullptr;
};

/// One value: a text (not copied) or an unsigned number.
class FOUNDATION_API CMappedRes {
public:
    /// Registers `text` under `key` (copied) in `section`; a null key registers nothing.
    CMappedRes(CMapStringToRes& section, const char* key, const char* text);
    /// Registers `number` under `key` (copied) in `section`; a null key registers nothing.
    CMappedRes(CMapStringToRes& section, const char* key, unsigned number);
    /// As the unsigned form, so that a literal 0 is a number rather than a null text.
    CMappedRes(CMapStringToRes& section, const char* key, int number)
        : CMappedRes(section, key, static_cast<unsigned>(number)) {}
    /// Leaves its section.
    ~CMappedRes();
    CMappedRes(const CMappedRes&) = delete;
    CMappedRes& operator=(const CMappedRes&) = delete;

    /// The stored value: the text's address or the number.
    unsigned long value() const noexcept { return fValue; }
    bool isText() const noexcept { return fIsText; }
    /// The text, or null for a number.
    const char* text() const noexcept {
        return fIsText ? reinterpret_cast<const char*>(fValue) : nullptr;
    }
    /// The number, or 0 for a text.
    unsigned number() const noexcept { return fIsText ? 0u : static_cast<unsigned>(fValue); }
    bool isRegistered() const noexcept { return fOwner != nullptr; }

private:
    friend class CMapStringToRes;
    void enter(CMapStringToRes& section, const char* key);

    CMapStringToRes* fOwner = nullptr;
    const void* fKey = nullptr; // the key as stored in the section's map
    unsigned long fValue;
    bool fIsText;
};

/// The process-wide resource map.
extern FOUNDATION_API CMapStringToMap gResourceMap;

/// The text stored under `section` and `key` in gResourceMap; `fallback` when the section is null
/// (no look-up is made), either look-up fails, or the value is a number or a null text.
FOUNDATION_API const char* GetResourceString(const char* section, const char* key,
                                             const char* fallback);
/// The number stored under `section` and `key` in gResourceMap; `fallback` when the section is
/// null, either look-up fails, or the value is a text.
FOUNDATION_API unsigned GetResourceNumber(const char* section, const char* key, unsigned fallback);
