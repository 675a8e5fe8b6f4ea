// Path lists and search paths. Wildcard patterns are expanded by the system's glob; a search
// path keeps only directories, and finding a file asks each directory cheaply first (an entry of
// exactly that name must at least be there), then confirms the exact name in its listing, so a
// file system that ignores case cannot answer a name that differs from the one asked for.
#include <foundation/file/TsearchPath.h>

#include <foundation/container/TstringArray.h>
#include <foundation/environment/TQuonRegNT.h>
#include <foundation/file/TdirIterator.h>

#include "foundation/platform/fileSystem.h"

#include <string>
#include <vector>

int TfilePathList::addLast(const Tstring& text) {
    return TfilePathArray::addLast(TfilePath(text));
}

int TfilePathList::addLast(const char* text) {
    return TfilePathArray::addLast(TfilePath(text));
}

int TfilePathList::addLast(const TdirectoryPath& path) {
    return TfilePathArray::addLast(static_cast<const TfilePath&>(path));
}

long TfilePathList::addByPattern(const Tstring& pattern) {
    std::vector<std::string> matches;
    if (foundation::platform::globMatches(std::string(*pattern, pattern.size()), matches) != 0)
        return 0;
    buffer(static_cast<unsigned>(matches.size()));
    for (const std::string& match : matches)
        TfilePathArray::addLast(TfilePath(TfilePath::escape(Tstring(match.data(), match.size()))));
    return static_cast<long>(matches.size());
}

int TfilePathList::find(const Tstring& text) const {
    return find(TfilePath(text));
}

int TfilePathList::find(const Tstring& text, unsigned& index) const {
    return find(TfilePath(text), index);
}

int TfilePathList::find(const char* text) const {
    return find(TfilePath(text));
}

int TfilePathList::find(const char* text, unsigned& index) const {
    return find(TfilePath(text), index);
}

// ---------------------------------------------------------------------------------------------

TsearchPath::TsearchPath(const TstringArray& texts) : TfilePathList(8) {
    for (const Tstring& text : texts)
        addLast(text);
}

void TsearchPath::setFromVariable(const Tstring& name) {
    reset();
    if (name.isEmpty())
        return;
    if (const char* value = GETENV(*name))
        setFromString(Tstring(value));
}

void TsearchPath::setFromString(const Tstring& list) {
    reset();
    // ";" as the settings write their lists, ":" as the system's own (PATH) are written: either
    // separates, so a list of either kind gives its directories.
    const char* chars = *list;
    size_t begin = 0;
    for (size_t at = 0; at <= list.size(); ++at) {
        if (at < list.size() && chars[at] != ';' && chars[at] != ':')
            continue;
        if (at > begin)
            addLast(Tstring(chars + begin, at - begin));
        begin = at + 1;
    }
}

int TsearchPath::addLast(const TfilePath& path) {
    if (!path.isDirectory())
        return -1;
    return TfilePathArray::addLast(path);
}

int TsearchPath::addLast(const Tstring& text) {
    return addLast(TfilePath(text));
}

int TsearchPath::addLast(const char* text) {
    return addLast(TfilePath(text));
}

int TsearchPath::addLast(const TdirectoryPath& path) {
    return addLast(static_cast<const TfilePath&>(path));
}

bool TsearchPath::findFile(const Tstring& name, TfilePath& result) const {
    if (name.isEmpty())
        return false;
    for (const TfilePath& directory : *this) {
        std::string candidate(*directory.fullName(), directory.fullName().size());
        if (candidate.empty() || candidate.back() != '/')
            candidate += '/';
        candidate.append(*name, name.size());
        foundation::platform::EntryStatus status;
        if (foundation::platform::entryStatus(candidate, status, false) != 0)
            continue;
        for (TdirIterator entries(directory); !entries.isDone(); entries.next()) {
            if (entries.name() != name)
                continue;
            try {
                TfilePath found(directory);
                found.push(name, 0);
                result = found;
                return true;
            } catch (const TfileException&) {
                break; // the entry went away, or is a link to nothing: look further
            }
        }
    }
    return false;
}
