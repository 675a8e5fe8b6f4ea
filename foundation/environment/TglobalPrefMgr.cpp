// Preference items and their manager. The lists live in a block that is never destroyed, so an
// item that is itself a static object can still leave the list while the library unloads.
#include <foundation/environment/TglobalPrefMgr.h>

#include "foundation/environment/TappDirectoryPrivate.h"
#include "foundation/platform/atomicFile.h"
#include "foundation/platform/standardError.h"

#include <foundation/core/TinitBasket.h>
#include <foundation/file/TfileSystemEntity.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

FOUNDATION_DEFINE_TYPED_CLASS(TpreferenceItem, "TpreferenceItem",
                              FOUNDATION_CREATOR(TpreferenceItem), 0)

namespace {

struct Manager {
    std::vector<TpreferenceItem*> items;
    std::vector<Tbasket*> baskets;
    std::unique_ptr<Tdirectory> directory;
    Tstring header;
};

Manager& manager() {
    static Manager* theManager = new Manager;
    return *theManager;
}

// A text as "%s" prints it: up to its first NUL.
void appendAsPrinted(std::string& out, const Tstring& text) {
    const char* chars = *text;
    const void* nul = std::memchr(chars, '\0', text.size());
    out.append(chars,
               nul ? static_cast<size_t>(static_cast<const char*>(nul) - chars) : text.size());
}

void reportNotSaved(const std::string& why) {
    std::FILE* out = foundation::platform::errorStream();
    std::fprintf(out, "Error: preferences not saved: %s\n", why.c_str());
    std::fflush(out);
}

} // namespace

TpreferenceItem::TpreferenceItem() = default;

TpreferenceItem::~TpreferenceItem() {
    std::vector<TpreferenceItem*>& items = manager().items;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
}

void TpreferenceItem::commandString(Tstring&) {}

unsigned char TpreferenceItem::setLevel(TprefSetLevel level) {
    const int32_t value = level;
    if (value < 0 || value > 4)
        return 0;
    if (value > 0 && !(fFlags & (uint32_t{1} << (value - 1))))
        return 0;
    fLevel = level;
    return 1;
}

void TglobalPrefMgr::addPrefItem(TpreferenceItem& item) {
    manager().items.push_back(&item);
}

void TglobalPrefMgr::addBasket(Tbasket& basket) {
    manager().baskets.push_back(&basket);
}

unsigned TglobalPrefMgr::numPrefItems() {
    return static_cast<unsigned>(manager().items.size());
}

TpreferenceItem* TglobalPrefMgr::prefItem(unsigned int index) {
    const std::vector<TpreferenceItem*>& items = manager().items;
    return index < items.size() ? items[index] : nullptr;
}

unsigned char TglobalPrefMgr::getPrefItem(long type, TpreferenceItem*& item) {
    for (TpreferenceItem* candidate : manager().items)
        if (candidate->itemType() == type) {
            item = candidate;
            return 1;
        }
    item = nullptr;
    return 0;
}

unsigned char TglobalPrefMgr::getPrefItem(Tstring& name, TpreferenceItem*& item) {
    for (TpreferenceItem* candidate : manager().items)
        if (candidate->itemName() == name) {
            item = candidate;
            return 1;
        }
    item = nullptr;
    return 0;
}

void TglobalPrefMgr::setDirectory(Tdirectory& directory) {
    manager().directory = std::make_unique<Tdirectory>(directory);
}

void TglobalPrefMgr::setHeader(const Tstring& header) {
    manager().header = header;
}

const Tstring& TglobalPrefMgr::header() {
    return manager().header;
}

bool TglobalPrefMgr::savePrefs() {
    Manager& m = manager();
    if (!m.directory || !m.directory->isSet()) {
        reportNotSaved("no preferences directory");
        return false;
    }
    const std::string path =
        foundation::detail::joinDirectoryPath(*m.directory->fullName(), "userPrefs.zsc");

    // The whole text is built first: an item that fails while writing its command must not
    // leave half a file behind.
    std::string text;
    if (!m.header.isEmpty())
        appendAsPrinted(text, m.header);
    // A copy of the list: an item's commandString may register or destroy items.
    const std::vector<TpreferenceItem*> items = m.items;
    for (TpreferenceItem* item : items) {
        if (std::find(m.items.begin(), m.items.end(), item) == m.items.end())
            continue;
        Tstring command;
        item->commandString(command);
        appendAsPrinted(text, command);
        text += '\n';
    }
    std::string why;
    if (!foundation::platform::replaceFileAtomically(path, text, 0666, &why)) {
        reportNotSaved(why);
        return false;
    }
    return true;
}

void TglobalPrefMgr::cleanUp() {
    // Taken out of the list first: a basket's destructor may register another one.
    std::vector<Tbasket*> baskets;
    baskets.swap(manager().baskets);
    // In registration order, each basket once even when it was registered twice.
    std::set<Tbasket*> deleted;
    for (Tbasket* basket : baskets)
        if (deleted.insert(basket).second)
            delete basket;
}
