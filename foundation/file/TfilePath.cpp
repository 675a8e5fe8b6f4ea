// TfilePath: "$NAME" expansion from the process environment, then the platform's full path
// (the system's resolution of an existing path, the resolved existing prefix plus a textual
// normalisation of the rest for a missing one). Variables come from the process environment
// rather than the settings store: making a path must have no side effects (the store's first use
// creates settings files and may ask the user for a home directory), and a path is often made
// before the store exists. Settings reach paths through the search paths (`setFromVariable`).
#include <foundation/file/TfilePath.h>

#include "foundation/file/TfilePathPrivate.h"
#include "foundation/platform/fileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace foundation::detail {

/// Replaces every "/"-separated component of `text` that starts with "$" by the value of the
/// process environment variable it names, when set; "$$name" is the literal "$name". Empty
/// components, and components whose variable is empty, are dropped (a variable set to nothing
/// must not turn "$EMPTY/x" into the absolute "/x"); a leading "/" is kept. Texts without "$"
/// come back unchanged (the full path drops empty components later anyway).
std::string expandPathVariables(std::string_view text) {
    if (text.find('$') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 64);
    if (!text.empty() && text.front() == '/')
        out += '/';
    bool first = true;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view part = text.substr(at, end - at);
        at = end + 1;
        if (part.empty())
            continue;
        std::string_view replacement = part;
        if (part.size() > 1 && part[0] == '$' && part[1] == '$') {
            replacement = part.substr(1);
        } else if (part.front() == '$' && part.size() > 1 &&
                   part.find('\0') == std::string_view::npos) {
            const std::string name(part.substr(1));
            if (const char* value = std::getenv(name.c_str())) {
                replacement = value;
                if (replacement.empty())
                    continue;
            }
        }
        if (!first)
            out += '/';
        out.append(replacement);
        first = false;
    }
    return out;
}

/// `text` with "$" put before every component that starts with "$", which the expansion above
/// takes back to the component as written.
std::string escapePathVariables(std::string_view text) {
    if (text.find('$') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '$' && (at == 0 || text[at - 1] == '/'))
            out += '$';
        out += text[at];
    }
    return out;
}

} // namespace foundation::detail

namespace {

using foundation::detail::timeFromSeconds;
using foundation::detail::toStd;

Tstring toTstring(const std::string& text) {
    return Tstring(text.data(), text.size());
}

// `path` without its trailing slashes; a path of slashes only keeps one, and empty stays empty.
std::string_view withoutTrailingSlashes(std::string_view path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    return path.substr(0, end);
}

// Normalises `text` into `out`; 0, or the error number that refuses the path.
int normalize(std::string_view text, unsigned char allowInvalid, Tstring& out) {
    if (text.empty()) {
        out.clear();
        return allowInvalid ? 0 : ENOENT;
    }
    const std::string expanded = foundation::detail::expandPathVariables(text);
    if (expanded.empty()) {
        // Every component was a variable set to nothing: no path at all, as for the empty text.
        out.clear();
        return allowInvalid ? 0 : ENOENT;
    }
    std::string full;
    bool exists = false;
    int resolveError = 0;
    if (int error = foundation::platform::fullPath(expanded, full, exists, resolveError)) {
        // No full path at all (a NUL byte, or no current directory): the expanded text stays.
        if (!allowInvalid) {
            out.clear();
            return error;
        }
        out = toTstring(expanded);
        return 0;
    }
    if (!exists && !allowInvalid) {
        out.clear();
        return resolveError ? resolveError : ENOENT;
    }
    out = toTstring(full);
    return 0;
}

} // namespace

TfilePath::TfilePath(const Tstring& text) {
    setPath(text, 1);
}

TfilePath::TfilePath(const char* text) {
    setPath(text, 1);
}

TfilePath& TfilePath::operator=(const Tstring& text) {
    setPath(text, 1);
    return *this;
}

TfilePath& TfilePath::operator=(const char* text) {
    setPath(text, 1);
    return *this;
}

void TfilePath::setPath(const char* text, unsigned char allowInvalid) {
    if (int error =
            normalize(text ? std::string_view(text) : std::string_view(), allowInvalid, fPath))
        throw TfileException(error);
}

void TfilePath::setPath(const Tstring& text, unsigned char allowInvalid) {
    if (int error = normalize(std::string_view(*text, text.size()), allowInvalid, fPath))
        throw TfileException(error);
}

bool TfilePath::isValid() const {
    foundation::platform::EntryStatus status;
    return !fPath.isEmpty() && foundation::platform::entryStatus(toStd(fPath), status) == 0;
}

bool TfilePath::isDirectory() const {
    foundation::platform::EntryStatus status;
    return !fPath.isEmpty() && foundation::platform::entryStatus(toStd(fPath), status) == 0 &&
           status.kind == foundation::platform::EntryKind::directory;
}

Tstring TfilePath::owner() const {
    return Tstring("User");
}

Tstring TfilePath::group() const {
    return Tstring("Group");
}

Ttime TfilePath::modifyTime() const {
    foundation::platform::EntryStatus status;
    if (int error = foundation::platform::entryStatus(toStd(fPath), status))
        throw TfileException(error);
    return timeFromSeconds(status.modifySeconds);
}

uint64_t TfilePath::size() const {
    foundation::platform::EntryStatus status;
    if (int error = foundation::platform::entryStatus(toStd(fPath), status))
        throw TfileException(error);
    return status.size;
}

// A full path separates its components by "/" only: a backslash is an ordinary byte of a name
// here, so the string operations, which also split at backslashes, are not used.
Tstring TfilePath::dirName() const {
    const std::string_view path = withoutTrailingSlashes(std::string_view(*fPath, fPath.size()));
    if (path.empty())
        return Tstring(".");
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return Tstring(".");
    while (slash > 0 && path[slash - 1] == '/')
        --slash;
    return slash == 0 ? Tstring("/") : Tstring(path.data(), slash);
}

Tstring TfilePath::baseName() const {
    const std::string_view path = withoutTrailingSlashes(std::string_view(*fPath, fPath.size()));
    if (path.empty())
        return Tstring(".");
    if (path == "/")
        return Tstring("/");
    size_t slash = path.rfind('/');
    size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    return Tstring(path.data() + begin, path.size() - begin);
}

Tstring TfilePath::extension() const {
    // Of the last component only: a dot in a directory name ("/a.d/file") is no extension.
    return baseName().extension();
}

Tstring TfilePath::escape(const Tstring& text) {
    const std::string escaped =
        foundation::detail::escapePathVariables(std::string_view(*text, text.size()));
    return escaped.size() == text.size() ? text : toTstring(escaped);
}

void TfilePath::push(const Tstring& name, unsigned char allowInvalid) {
    // The stored path is already expanded and the name is one entry's name: escaped, neither is
    // taken for a variable, however it is spelled.
    Tstring joined = escape(fPath);
    if (joined.isEmpty() || joined[joined.size() - 1] != '/')
        joined.append("/", 1);
    joined.append(escape(name));
    setPath(joined, allowInvalid);
}

Tstring TfilePath::pop() {
    if (fPath.isEmpty() || !isValid())
        return Tstring();
    const char* chars = *fPath;
    size_t end = fPath.size();
    if (end > 1 && chars[end - 1] == '/')
        --end;
    size_t slash = std::string_view(chars, end).rfind('/');
    if (slash == std::string_view::npos || slash + 1 >= end)
        return Tstring(); // "/" alone, or no component to take
    Tstring last(chars + slash + 1, end - slash - 1);
    Tstring rest = slash == 0 ? Tstring("/") : Tstring(chars, slash);
    fPath = rest;
    return last;
}

bool TfilePath::operator==(const TfilePath& other) const {
    if (fPath == other.fPath)
        return true;
    if (fPath.isEmpty() || other.fPath.isEmpty())
        return false;
    // Two names of one file: hard links, or a file system that ignores case.
    foundation::platform::EntryStatus mine, theirs;
    return foundation::platform::entryStatus(toStd(fPath), mine) == 0 &&
           foundation::platform::entryStatus(toStd(other.fPath), theirs) == 0 &&
           mine.device == theirs.device && mine.inode == theirs.inode;
}

bool TfilePath::operator==(const Tstring& text) const {
    return *this == TfilePath(text);
}

bool TfilePath::operator==(const char* text) const {
    return *this == TfilePath(text);
}
