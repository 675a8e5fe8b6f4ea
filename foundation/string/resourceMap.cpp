/*
 * Keeps a two-level registry: section names map to sections, and within a section keys map to
 * values. Each section or value enters its parent's map from its own constructor and keeps a
 * pointer to the parent and to the name stored as the map key, so its destructor can erase exactly
 * that entry. Registering a name again hands the entry to the newer object and clears the older
 * one's back pointers. A parent that is destroyed first clears the back pointers of all its
 * children, so their later destructors touch nothing.
 */
#include <foundation/string/resourceMap.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

// Transparent comparison: look-ups by const char* build no std::string.
struct CMapStringToMap::Sections {
    std::map<std::string, CMapStringToRes*, std::less<>> fMap;
};
struct CMapStringToRes::Entries {
    std::map<std::string, CMappedRes*, std::less<>> fMap;
};

constinit CMapStringToMap gResourceMap;

// ---- CMapStringToMap ----------------------------------------------------------------------------

CMapStringToMap::~CMapStringToMap() {
    // A map that never had a registration has nothing to detach.
    if (!fSections)
        return;
    // Sections that outlive the map (static objects destroyed later) must not reach back into it.
    for (auto& [name, section] : fSections->fMap)
        section->fOwner = nullptr, section->fName = nullptr;
    delete fSections;
    fSections = nullptr;
}

const CMapStringToRes* CMapStringToMap::find(const char* section) const {
    if (!section || !fSections)
        return nullptr;
    auto it = fSections->fMap.find(std::string_view(section));
    return it == fSections->fMap.end() ? nullptr : it->second;
}

uint32_t CMapStringToMap::count() const noexcept {
    return fSections ? static_cast<uint32_t>(fSections->fMap.size()) : 0;
}

// The value is the raw stored word, either the text's address or the number.
int CMapStringToMap::GetResource(const char* section, const char* key, unsigned long& value) const {
    const CMapStringToRes* map = find(section);
    const CMappedRes* res = map ? map->find(key) : nullptr;
    if (!res)
        return 0;
    value = res->value();
    return 1;
}

// ---- CMapStringToRes ----------------------------------------------------------------------------

CMapStringToRes::CMapStringToRes(CMapStringToMap& sections, const char* section) {
    if (!section)
        return;
    if (!sections.fSections)
        sections.fSections = new CMapStringToMap::Sections;
    // try_emplace copies the name into the map key only when it is new. On a duplicate the older
    // section is detached before being replaced, so its destructor will not erase the newer
    // section's entry.
    auto [it, inserted] = sections.fSections->fMap.try_emplace(section, this);
    if (!inserted) {
        // A later registration of the same name wins; the earlier section is detached.
        it->second->fOwner = nullptr;
        it->second->fName = nullptr;
        it->second = this;
    }
    fOwner = &sections;
    // std::map nodes keep their address across other insertions and erasures, so this pointer to
    // the stored key stays valid until this entry is erased.
    fName = &it->first;
}

CMapStringToRes::~CMapStringToRes() {
    if (fEntries) {
        // Values still registered are detached first, so their destructors do not reach the
        // deleted entries map.
        for (auto& [key, res] : fEntries->fMap)
            res->fOwner = nullptr, res->fKey = nullptr;
        delete fEntries;
    }
    if (fOwner) {
        auto& map = fOwner->fSections->fMap;
        // fOwner is set only after a successful registration and cleared on detachment, so the key
        // is always present here.
        map.erase(map.find(*static_cast<const std::string*>(fName)));
    }
}

const CMappedRes* CMapStringToRes::find(const char* key) const {
    if (!key || !fEntries)
        return nullptr;
    auto it = fEntries->fMap.find(std::string_view(key));
    return it == fEntries->fMap.end() ? nullptr : it->second;
}

uint32_t CMapStringToRes::count() const noexcept {
    return fEntries ? static_cast<uint32_t>(fEntries->fMap.size()) : 0;
}

// ---- CMappedRes ---------------------------------------------------------------------------------

CMappedRes::CMappedRes(CMapStringToRes& section, const char* key, const char* text)
    : fValue(reinterpret_cast<unsigned long>(text)), fIsText(true) {
    enter(section, key);
}

CMappedRes::CMappedRes(CMapStringToRes& section, const char* key, unsigned number)
    : fValue(number), fIsText(false) {
    enter(section, key);
}

void CMappedRes::enter(CMapStringToRes& section, const char* key) {
    if (!key)
        return;
    if (!section.fEntries)
        section.fEntries = new CMapStringToRes::Entries;
    auto [it, inserted] = section.fEntries->fMap.try_emplace(key, this);
    if (!inserted) {
        it->second->fOwner = nullptr;
        it->second->fKey = nullptr;
        it->second = this;
    }
    fOwner = &section;
    fKey = &it->first;
}

CMappedRes::~CMappedRes() {
    // A value that never registered or was detached has no entry to erase.
    if (fOwner) {
        auto& map = fOwner->fEntries->fMap;
        map.erase(map.find(*static_cast<const std::string*>(fKey)));
    }
}

// ---- Look-ups -----------------------------------------------------------------------------------

const char* GetResourceString(const char* section, const char* key, const char* fallback) {
    if (!section)
        return fallback;
    const CMapStringToRes* map = gResourceMap.find(section);
    const CMappedRes* res = map ? map->find(key) : nullptr;
    // A missing key yields fallback, because find returns null for a null or unknown key.
    return res && res->text() ? res->text() : fallback;
}

unsigned GetResourceNumber(const char* section, const char* key, unsigned fallback) {
    if (!section)
        return fallback;
    const CMapStringToRes* map = gResourceMap.find(section);
    const CMappedRes* res = map ? map->find(key) : nullptr;
    // A stored number 0 is returned as 0, not as fallback.
    return res && !res->isText() ? res->number() : fallback;
}
