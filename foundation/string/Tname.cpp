// The name table, the natural order and name cleaning. Digit runs are compared by length and
// then digit by digit rather than by packing them into one machine word, so runs of any length
// keep their numeric order (a packed word would wrap beyond eight digits and misplace the
// highest versions of a base, which the next-version search depends on).
#include <foundation/string/Tname.h>

#include <foundation/diagnostics/Tfootprint.h>

#include "foundation/platform/threads.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

FOUNDATION_DEFINE_TYPED_CLASS(TnameDictionaryNode, "TnameDictionaryNode", nullptr, 0,
                              TdictionaryNode)
FOUNDATION_DEFINE_TYPED_CLASS(TnameDictionary, "TnameDictionary",
                              FOUNDATION_CREATOR(TnameDictionary), 0, Tdictionary)

namespace {

bool isDigit(unsigned char c) noexcept {
    return c >= '0' && c <= '9';
}
bool isRunStart(unsigned char c) noexcept {
    return c >= '1' && c <= '9';
}
bool isLetter(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// White space of the C locale, whatever the program's locale: a name must clean the same way
// everywhere.
bool isSpace(unsigned char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// `base` followed by `number` in decimal.
Tstring withNumber(const Tstring& base, long number) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", number);
    Tstring name(base);
    name += digits;
    return name;
}

long plusOne(long version) noexcept {
    return version == LONG_MAX ? version : version + 1;
}

} // namespace

// ----- TnameString -----

int TnameString::strnumcmp(const char* a, const char* b) noexcept {
    const auto* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;;) {
        if (isRunStart(*x) && isRunStart(*y)) {
            // Neither run has leading zeros: the longer is the greater number, and runs of one
            // length compare as their digits do.
            const unsigned char* endX = x;
            const unsigned char* endY = y;
            while (isDigit(*endX))
                ++endX;
            while (isDigit(*endY))
                ++endY;
            const size_t lengthX = size_t(endX - x), lengthY = size_t(endY - y);
            if (lengthX != lengthY)
                return lengthX < lengthY ? -1 : 1;
            if (int c = std::memcmp(x, y, lengthX))
                return c < 0 ? -1 : 1;
            x = endX;
            y = endY;
            continue;
        }
        if (*x != *y)
            return *x < *y ? -1 : 1;
        if (*x == 0)
            return 0;
        ++x;
        ++y;
    }
}

unsigned TnameString::baseLength() const noexcept {
    const char* s = **this;
    unsigned end = size();
    unsigned start = end;
    while (start > 0 && isDigit(s[start - 1]))
        --start;
    if (start == end)
        return end;
    // Leading zeros of the run belong to the base; a run of zeros keeps its last one.
    while (start + 1 < end && s[start] == '0')
        ++start;
    return start;
}

Tstring TnameString::versionString() const {
    unsigned base = baseLength();
    return Tstring(**this + base, size() - base);
}

Tstring TnameString::baseString() const {
    return Tstring(**this, baseLength());
}

long TnameString::versionNumber() const noexcept {
    const char* s = **this;
    unsigned start = size();
    while (start > 0 && isDigit(s[start - 1]))
        --start;
    long value = 0;
    for (unsigned i = start; i < size(); ++i) {
        int digit = s[i] - '0';
        if (value > (LONG_MAX - digit) / 10)
            return LONG_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// ----- TnameDictionary -----

TnameDictionaryNode::~TnameDictionaryNode() {
    TnameInfo::Link* link = fValue.fObjects;
    while (link) {
        TnameInfo::Link* following = link->fNext;
        delete link;
        link = following;
    }
}

TnameDictionaryNode* TnameDictionary::insert(const TnameString& name) {
    TnameDictionaryNode key(name, TnameInfo{});
    return static_cast<TnameDictionaryNode*>(insertNode(key));
}

TnameDictionaryNode* TnameDictionary::insert(const TnameString& name, Tbookmark& bookmark) {
    TnameDictionaryNode key(name, TnameInfo{});
    return static_cast<TnameDictionaryNode*>(insertNode(key, bookmark));
}

bool TnameDictionary::remove(const TnameString& name) {
    TnameDictionaryNode key(name, TnameInfo{});
    return removeNode(key);
}

TnameDictionaryNode* TnameDictionary::findNode(const TnameString& name) {
    TnameDictionaryNode key(name, TnameInfo{});
    return static_cast<TnameDictionaryNode*>(searchNode(key));
}

TnameDictionaryNode* TnameDictionary::findNode(const TnameString& name, Tbookmark& bookmark) {
    TnameDictionaryNode key(name, TnameInfo{});
    return static_cast<TnameDictionaryNode*>(searchNode(key, bookmark));
}

TnameInfo* TnameDictionary::search(const TnameString& name) {
    TnameDictionaryNode* node = findNode(name);
    return node ? &node->data() : nullptr;
}

TnameInfo* TnameDictionary::search(const TnameString& name, Tbookmark& bookmark) {
    TnameDictionaryNode* node = findNode(name, bookmark);
    return node ? &node->data() : nullptr;
}

unsigned TnameDictionary::count() {
    unsigned n = 0;
    for (TnameDictionaryNode* node = firstEntry(); node; node = next(node))
        ++n;
    return n;
}

// ----- Tname -----

namespace {
// The table is shared by every thread that names things: one lock guards its entries and their
// counts. Recursive, because taking a new version (nextFreeName) and holding it must be one step
// under it, or two threads would take the same "unique" name. Made on first use and never
// destroyed, since names in static objects are released at unload.
std::recursive_mutex& nameTableLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
using Guard = foundation::platform::ProcessGuard<std::recursive_mutex>;
} // namespace

TnameDictionary& Tname::nameTable() {
    static TnameDictionary* const table = new TnameDictionary;
    return *table;
}

Tstring Tname::convertName(const char* text) {
    if (!text)
        return Tstring();
    size_t end = std::strlen(text);
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    bool wantVersion = false;
    if (end > 0 && text[end - 1] == '#') {
        --end;
        wantVersion = true;
    }
    size_t i = 0;
    while (i < end && !isLetter(text[i]) && text[i] != '_')
        ++i;

    Tstring cleaned(unsigned(end - i));
    char run[64];
    unsigned used = 0;
    for (; i < end; ++i) {
        const unsigned char c = text[i];
        char kept;
        if (isLetter(c) || isDigit(c) || c == '_')
            kept = char(c);
        else if (isSpace(c) || c == '-' || c == '#')
            kept = '_';
        else
            continue;
        run[used++] = kept;
        if (used == sizeof run) {
            cleaned.append(run, used);
            used = 0;
        }
    }
    cleaned.append(run, used);

    // A name that cleans to nothing stays nothing: a bare number would not be an identifier.
    if (!wantVersion || cleaned.isEmpty())
        return cleaned;
    // The next version replaces a version the text already has: "ball2#" gives the next free
    // ball, not ball2 followed by a number that would read as another version of ball.
    return nextFreeName(TnameString(cleaned).baseString());
}

Tstring Tname::nextFreeName(const Tstring& base) {
    Guard guard(nameTableLock());
    Tstring name = withNumber(base, getNextVersionNumber(base));
    TnameDictionary& table = nameTable();
    if (table.findNode(name)) {
        // Only when the highest version in use is the largest long, which has no successor:
        // take the lowest free version instead.
        long version = 1;
        while (table.findNode(withNumber(base, version)))
            ++version;
        name = withNumber(base, version);
    }
    return name;
}

long Tname::getNextVersionNumber(const Tstring& base) {
    Guard guard(nameTableLock());
    TnameDictionary& table = nameTable();
    Tbookmark bookmark;
    table.search(TnameString(base + "@"), bookmark);
    TdictionaryNode* below = bookmark[0];
    if (!below || below == &table)
        return 1;
    const TnameString& found = static_cast<TnameDictionaryNode*>(below)->key();
    const Tstring foundBase = found.baseString();
    if (foundBase == base)
        return plusOne(found.versionNumber());
    // A name that continues after a version of the base (ball12x): its version is the digits
    // that follow the base.
    const unsigned length = base.size();
    if (foundBase.size() > length && std::memcmp(*foundBase, *base, length) == 0) {
        unsigned end = length;
        while (end < found.size() && isDigit(found[end]))
            ++end;
        TnameString cut(*found, end);
        if (cut.baseString() == base)
            return plusOne(cut.versionNumber());
    }
    return 1;
}

void Tname::hold(const Tstring& name) {
    Guard guard(nameTableLock());
    TnameDictionary& table = nameTable();
    const TnameString key(name);
    Tbookmark bookmark;
    TnameDictionaryNode* node = table.findNode(key, bookmark);
    if (!node)
        node = table.insert(key, bookmark);
    ++node->data().fCount;
    fNode = node;
}

void Tname::clear() noexcept {
    TnameDictionaryNode* node = fNode;
    if (!node)
        return;
    fNode = nullptr;
    Guard guard(nameTableLock());
    if (--node->data().fCount < 1) {
        // The key is the entry's own: removal must search with a copy.
        const TnameString key(node->key());
        nameTable().remove(key);
    }
}

Tname& Tname::operator=(const char* text) {
    // The text may be this name's own characters, which the release below can free.
    const Tstring copy(text);
    return *this = copy;
}

Tname& Tname::operator=(const Tstring& text) {
    Guard guard(nameTableLock());
    const Tstring kept(text);
    clear();
    if (kept.isEmpty())
        return *this;
    const Tstring cleaned = convertName(kept);
    if (!cleaned.isEmpty())
        hold(cleaned);
    return *this;
}

Tname& Tname::operator=(const Tname& other) noexcept {
    if (fNode == other.fNode)
        return *this;
    TnameDictionaryNode* node = other.fNode;
    Guard guard(nameTableLock());
    if (node)
        ++node->data().fCount; // before the release, which may remove the other's entry too
    clear();
    fNode = node;
    return *this;
}

void Tname::makeUnique() {
    Guard guard(nameTableLock());
    if (!fNode || fNode->data().fCount < 2)
        return;
    const Tstring unique = nextFreeName(fNode->key().baseString());
    TnameDictionaryNode* old = fNode;
    hold(unique);
    --old->data().fCount; // at least one holder remains
}

void Tname::addObject(TnameObject* object) {
    Guard guard(nameTableLock());
    if (!fNode)
        return;
    TnameInfo& info = fNode->data();
    info.fObjects = new TnameInfo::Link{object, info.fObjects};
}

void Tname::removeObject(TnameObject* object) noexcept {
    Guard guard(nameTableLock());
    if (!fNode)
        return;
    for (TnameInfo::Link** at = &fNode->data().fObjects; *at; at = &(*at)->fNext) {
        if ((*at)->fObject != object)
            continue;
        TnameInfo::Link* gone = *at;
        *at = gone->fNext;
        delete gone;
        return;
    }
}

// ----- Footprints -----

namespace {

// An entry: the node, its key's characters and the cells of its object list. The forward links
// that follow the node are not counted: the node does not record how many it has.
bool entryFootprint(const void* object, TfootprintInfo& info) {
    if (!object)
        return true;
    const auto* node = static_cast<const TnameDictionaryNode*>(object);
    info.setSize(sizeof(TnameDictionaryNode));
    info.addObject("Tstring", &node->key());
    for (const TnameInfo::Link* link = node->data().fObjects; link; link = link->fNext)
        info.addSize(long(sizeof(TnameInfo::Link)));
    return true;
}

const TfootprintRegistration theEntryRegistration("TnameDictionaryNode",
                                                  sizeof(TnameDictionaryNode), entryFootprint);
const TfootprintRegistration theNameRegistration("Tname", sizeof(Tname), &Tname::_sGetFootprint);

} // namespace

bool Tname::_sGetFootprint(const void* object, TfootprintInfo& info) {
    if (object) {
        info.setSize(sizeof(Tname));
        info.addPtr("TnameDictionaryNode", static_cast<const Tname*>(object)->fNode);
        return true;
    }
    TnameDictionary& table = nameTable();
    info.addSize(long(sizeof(TnameDictionary)));
    for (TnameDictionaryNode* node = table.firstEntry(); node; node = TnameDictionary::next(node))
        info.addPtr("TnameDictionaryNode", node);
    return true;
}

void Tname::_getFootprint(TfootprintInfo& info) const {
    _sGetFootprint(this, info);
}
