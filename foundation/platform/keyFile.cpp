// Key files: a line-preserving INI reader and writer, base64 for binary values, and the
// crash-safe read-modify-write save, which is the whole-file replacement of atomicFile with the
// read and the edit done under its lock. Lines are kept
// verbatim unless the program changes them, so comments, odd spacing and lines that are damaged
// survive every save.
#include "foundation/platform/keyFile.h"

#include "foundation/platform/atomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace foundation::platform {
namespace {

// The save's write function, set by setKeyFileWriteFunction; null means the system write.
KeyFileWriteFunction theWrite = nullptr;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Returns the value of one hex digit in either case, or -1, so the \x escape can refuse anything
// else.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes the escapes of one name or value; null with a reason when the text is not valid.
std::optional<std::string> unescape(std::string_view text, const char** reason) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\0') {
            *reason = "NUL character";
            return std::nullopt;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // The escape letter is the next character; a lone trailing backslash has none.
        if (++i == text.size()) {
            *reason = "backslash at the end";
            return std::nullopt;
        }
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 's': out += ' '; break;
        case '=':
        case '#':
        case ';':
        case '[': out += text[i]; break;
        case 'x': {
            // Both digits must exist and be hex. A missing digit gives -1 rather than an index
            // past the end.
            int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                *reason = "bad \\x escape";
                return std::nullopt;
            }
            if (hi == 0 && lo == 0) {
                *reason = "NUL character";
                return std::nullopt;
            }
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the loop's ++i then moves past the last one.
            i += 2;
            break;
        }
        default: *reason = "unknown escape"; return std::nullopt;
        }
    }
    return out;
}

// The position of the first '=' that is not escaped, or npos.
size_t findSeparator(std::string_view line) {
    // A backslash makes the loop skip the character after it, so an escaped "\=" never counts. In
    // "a\=b=c" the separator is the second '=', which after unescape gives the name "a=b" and the
    // value "c".
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '=')
            return i;
    }
    return std::string_view::npos;
}

std::string errnoText(const char* what, const std::string& path, int code) {
    return std::string(what) + " " + path + ": " + std::strerror(code);
}

// The save's write call: the test seam when one is set, otherwise the system call.
long keyFileWrite(int fd, const void* data, size_t size) {
    return static_cast<long>((theWrite ? theWrite : ::write)(fd, data, size));
}

// Reads a whole descriptor, at most kKeyFileMaxSize bytes; `cut` tells whether there was more.
bool readAll(int fd, std::string& out, bool* cut, int* code) {
    // Reads in 64 KiB chunks, retrying on EINTR, and returns true at end of file. When a chunk
    // would pass kKeyFileMaxSize, only the part that fits is kept and cut is set. A file of
    // exactly the limit is read whole with cut false; one byte more sets it.
    out.clear();
    *cut = false;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        if (n == 0)
            return true;
        // out.size() never exceeds kKeyFileMaxSize here, so room cannot wrap.
        size_t room = kKeyFileMaxSize - out.size();
        if (static_cast<size_t>(n) > room) {
            out.append(buffer, room);
            *cut = true;
            return true;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

// Owns one descriptor (-1 for none) and closes it when it leaves scope, so every early return in
// the readers closes the file. Copying is deleted so the descriptor is never closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fFd(fd) {}
    ~Descriptor() {
        if (fFd >= 0)
            ::close(fFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fFd; }

private:
    int fFd;
};

} // namespace

// ---------------------------------------------------------------------------------------------

KeyFile KeyFile::parse(std::string_view text, std::vector<std::string>* warnings) {
    // Splits text on '\n' and turns every line, readable or not, into one Line whose text holds
    // the raw bytes, any '\r' included. serialize can then write each line back unchanged. group
    // and inGroup carry the current section across lines. An unreadable header clears inGroup, so
    // later entries are kept with "entry outside a group" until the next good header. A final '\n'
    // adds no empty last line.
    KeyFile file;
    std::string group;
    bool inGroup = false;
    size_t lineNumber = 0;
    auto warn = [&](const char* reason) {
        if (warnings)
            warnings->push_back("line " + std::to_string(lineNumber) + ": " + reason);
    };
    while (!text.empty()) {
        ++lineNumber;
        size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // With no '\n' left, the rest of the text is the last line and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        Line line;
        line.text.assign(raw);
        std::string_view body = raw;
        // In CRLF files the '\r' is ignored for parsing but stays in the raw text.
        if (!body.empty() && body.back() == '\r')
            body.remove_suffix(1);
        body = trim(body);
        if (body.empty() || body.front() == '#' || body.front() == ';') {
            // Blank and comment lines are kept as they are.
        } else if (body.front() == '[') {
            if (body.back() != ']' || body.find('\0') != std::string_view::npos) {
                warn("unreadable group header");
                inGroup = false;
            } else {
                // Group names are trimmed but not unescaped: "[ net ]" is the group "net", and
                // "[]" is the empty group.
                group.assign(trim(body.substr(1, body.size() - 2)));
                inGroup = true;
                line.kind = Kind::group;
                line.group = group;
            }
        } else if (size_t eq = findSeparator(body); eq == std::string_view::npos) {
            warn("no '=' in entry");
        } else if (!inGroup) {
            warn("entry outside a group");
        } else {
            const char* reason = "";
            // Name and value are trimmed before unescape, which is why spaces at their edges must
            // be written as \s. The value is decoded only when the name was, so reason describes
            // the first failure.
            auto name = unescape(trim(body.substr(0, eq)), &reason);
            auto value = name ? unescape(trim(body.substr(eq + 1)), &reason) : std::nullopt;
            if (!name || !value) {
                warn(reason);
            } else if (name->empty()) {
                warn("empty name");
            } else {
                line.kind = Kind::entry;
                line.group = group;
                line.name = std::move(*name);
                line.value = std::move(*value);
            }
        }
        file.fLines.push_back(std::move(line));
    }
    return file;
}

// Writes the escapes that unescape reads, and only where parse would misread the text. The name "
// a=b " becomes "\sa\=b\s". The value "x=1" stays as it is, because parse splits at the first
// unescaped '=' and any later '=' in the value is harmless.
std::string escapeKeyFileText(std::string_view text, bool isName) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Only a space at the first or last position would be lost to parse's trim; inner spaces
        // stay plain.
        bool edge = i == 0 || i + 1 == text.size();
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case ' ': out += edge ? "\\s" : " "; continue;
        case '=': out += isName ? "\\=" : "="; continue;
        case '#':
        case ';':
        case '[':
            // Only a name's first character could make the line read as a comment or a header.
            if (isName && i == 0) {
                out += '\\';
            }
            out += static_cast<char>(c);
            continue;
        default: break;
        }
        // Other control characters and DEL become \xHH, so a value can never break the line. Bytes
        // from 0x80 up pass through unchanged.
        if (c < 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Lines never changed are written from their stored text, so comments, spacing and unreadable
// lines come back byte for byte. Only lines set or added are rebuilt. Every line gets a '\n', so a
// file read without a final line feed gains one. A new group header is written without escaping.
std::string KeyFile::serialize() const {
    std::string out;
    for (const Line& line : fLines) {
        if (!line.changed) {
            out += line.text;
        } else if (line.kind == Kind::group) {
            out += '[' + line.group + ']';
        } else {
            out += escapeKeyFileText(line.name, true);
            out += '=';
            out += escapeKeyFileText(line.value, false);
        }
        out += '\n';
    }
    return out;
}

const std::string* KeyFile::find(std::string_view group, std::string_view name) const {
    // Searches from the end so the last entry of a name wins, as in entries and set. The returned
    // pointer is into fLines, so set, remove and addHeaderComment may invalidate it.
    for (auto it = fLines.rbegin(); it != fLines.rend(); ++it)
        if (it->kind == Kind::entry && it->group == group && it->name == name)
            return &it->value;
    return nullptr;
}

void KeyFile::set(std::string_view group, std::string_view name, std::string_view value) {
    for (auto it = fLines.rbegin(); it != fLines.rend(); ++it) {
        if (it->kind == Kind::entry && it->group == group && it->name == name) {
            // Only a real change marks the line, so setting the same value keeps its original text
            // verbatim.
            if (it->value != value) {
                it->value.assign(value);
                it->changed = true;
                // The stored text is dropped because serialize rebuilds a changed line from its
                // name and value.
                it->text.clear();
            }
            return;
        }
    }
    Line entry;
    entry.kind = Kind::entry;
    entry.group.assign(group);
    entry.name.assign(name);
    entry.value.assign(value);
    entry.changed = true;

    // After the last line of the group's last section that is not blank or a comment, so that a
    // comment introducing the next section stays with it.
    size_t header = fLines.size();
    // Finds the group's last header; when a group has several sections, the new entry goes into
    // the last one.
    for (size_t i = fLines.size(); i-- > 0;) {
        if (fLines[i].kind == Kind::group && fLines[i].group == group) {
            header = i;
            break;
        }
    }
    // With no header for the group, a new section is appended at the end of the file.
    if (header == fLines.size()) {
        Line line;
        line.kind = Kind::group;
        line.group.assign(group);
        line.changed = true;
        fLines.push_back(std::move(line));
        fLines.push_back(std::move(entry));
        return;
    }
    size_t insertAt = header + 1;
    // Unreadable kept lines count as content here. For "[a]", "x=1", "", "# about b", "[b]",
    // insertAt ends just after "x=1", so the new entry goes before the blank line and the comment.
    for (size_t i = header + 1; i < fLines.size() && fLines[i].kind != Kind::group; ++i) {
        std::string_view body = trim(fLines[i].text);
        if (fLines[i].kind == Kind::entry ||
            !(body.empty() || body.front() == '#' || body.front() == ';'))
            insertAt = i + 1;
    }
    // A kept line after an unreadable group header belongs to no group: stop before that header.
    for (size_t i = header + 1; i < insertAt; ++i) {
        std::string_view body = trim(fLines[i].text);
        if (fLines[i].kind == Kind::kept && !body.empty() && body.front() == '[') {
            insertAt = i;
            break;
        }
    }
    fLines.insert(fLines.begin() + static_cast<ptrdiff_t>(insertAt), std::move(entry));
}

// Erases every matching entry, not only the last, so an earlier duplicate cannot resurface as the
// value. The group header and comments stay even when the section becomes empty.
bool KeyFile::remove(std::string_view group, std::string_view name) {
    size_t before = fLines.size();
    std::erase_if(fLines, [&](const Line& line) {
        return line.kind == Kind::entry && line.group == group && line.name == name;
    });
    return fLines.size() != before;
}

// Keeps each name at the position of its first entry but with the value of its last. "x=1", "y=2",
// "x=3" give (x,3) then (y,2). The inner search makes this quadratic in the number of names in a
// group.
std::vector<std::pair<std::string, std::string>> KeyFile::entries(std::string_view group) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Line& line : fLines) {
        if (line.kind != Kind::entry || line.group != group)
            continue;
        bool replaced = false;
        for (auto& [name, value] : out) {
            if (name == line.name) {
                value = line.value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out.emplace_back(line.name, line.value);
    }
    return out;
}

// Inserts after the run of '#' lines at the top of the file, so successive calls keep their order:
// "a" then "b" give "# a" then "# b" ahead of everything else. The line stays kept and unchanged,
// so serialize writes its text as given.
void KeyFile::addHeaderComment(std::string_view comment) {
    Line line;
    line.text = "# " + std::string(comment);
    size_t at = 0;
    while (at < fLines.size() && fLines[at].kind == Kind::kept &&
           trim(fLines[at].text).starts_with('#'))
        ++at;
    fLines.insert(fLines.begin() + static_cast<ptrdiff_t>(at), std::move(line));
}

// ---------------------------------------------------------------------------------------------

std::string encodeBase64(const unsigned char* data, size_t size) {
    // Each three bytes become four characters of six bits each. A tail of one or two bytes is
    // zero-filled and padded with "==" or "=". Example: "Ma" (0x4D, 0x61) gives v = 0x4D6100 and
    // the text "TWE=". An empty input gives "".
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // This is the exact output size: every started group of three bytes yields four characters.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (size - i == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Accepts only whole four-character groups. '=' is accepted only in the last group, since
// value('=') is -1 everywhere else. A padded tail must have zero unused bits, so each byte string
// has exactly one accepted text: "TQ==" gives 'M', while "TR==" is refused. Empty text gives an
// empty vector.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int a = value(text[i]), b = value(text[i + 1]);
        if (a < 0 || b < 0)
            return std::nullopt;
        if (last && text[i + 2] == '=') {
            // One byte: the unused low bits of b must be zero for a canonical text.
            if (text[i + 3] != '=' || (b & 15) != 0)
                return std::nullopt;
            out.push_back(static_cast<unsigned char>(a << 2 | b >> 4));
            break;
        }
        int c = value(text[i + 2]);
        if (c < 0)
            return std::nullopt;
        if (last && text[i + 3] == '=') {
            // Two bytes use only the top four bits of c, so its low two bits must be zero.
            if ((c & 3) != 0)
                return std::nullopt;
            out.push_back(static_cast<unsigned char>(a << 2 | b >> 4));
            out.push_back(static_cast<unsigned char>((b & 15) << 4 | c >> 2));
            break;
        }
        int d = value(text[i + 3]);
        if (d < 0)
            return std::nullopt;
        uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        out.push_back(static_cast<unsigned char>(v >> 16));
        out.push_back(static_cast<unsigned char>(v >> 8));
        out.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

KeyFileStatus readKeyFile(const std::string& path, KeyFile& out, std::vector<std::string>* warnings,
                          std::string* error) {
    // The document is reset first, so a missing or unreadable file leaves it empty.
    out = KeyFile();
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // With ENOTDIR, a path that runs through a regular file counts as missing rather than as
        // an error.
        if (errno == ENOENT || errno == ENOTDIR)
            return KeyFileStatus::missing;
        if (error)
            *error = errnoText("cannot open", path, errno);
        return KeyFileStatus::error;
    }
    std::string text;
    bool cut = false;
    int code = 0;
    if (!readAll(fd.get(), text, &cut, &code)) {
        if (error)
            *error = errnoText("cannot read", path, code);
        return KeyFileStatus::error;
    }
    std::vector<std::string> found;
    out = KeyFile::parse(text, &found);
    if (warnings) {
        // The oversized note comes before the line warnings. An oversized file is still parsed as
        // far as it was read, and the call answers ok.
        if (cut)
            warnings->push_back(path + ": larger than " + std::to_string(kKeyFileMaxSize) +
                                " bytes, read only that far");
        for (std::string& w : found)
            warnings->push_back(path + ": " + w);
    }
    return KeyFileStatus::ok;
}

bool updateKeyFile(const std::string& path, const std::function<bool(KeyFile&)>& edit,
                   mode_t fileMode, mode_t directoryMode, std::vector<std::string>* warnings,
                   std::string* error) {
    // The step updateFileAtomically runs to build the new text. It answers fail with a reason in
    // why, keep when edit declines, or write with the serialized document. A missing file (ENOENT)
    // starts an empty document, so edit can create the file. Warnings are appended each time this
    // runs.
    auto produce = [&](const std::string& target, std::string& contents, std::string& why) {
        KeyFile file;
        Descriptor in(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() >= 0) {
            std::string text;
            bool cut = false;
            int code = 0;
            if (!readAll(in.get(), text, &cut, &code)) {
                why = errnoText("cannot read", target, code);
                return AtomicFileEdit::fail;
            }
            // Rewriting a file read only in part would drop its end, so the save is refused.
            if (cut) {
                why = target + ": larger than " + std::to_string(kKeyFileMaxSize) +
                      " bytes, not rewritten";
                return AtomicFileEdit::fail;
            }
            std::vector<std::string> found;
            file = KeyFile::parse(text, &found);
            if (warnings)
                for (std::string& w : found)
                    warnings->push_back(target + ": " + w);
        } else if (errno != ENOENT) {
            why = errnoText("cannot open", target, errno);
            return AtomicFileEdit::fail;
        }
        if (!edit(file))
            return AtomicFileEdit::keep;
        contents = file.serialize();
        return AtomicFileEdit::write;
    };
    // Passing keyFileWrite lets a test's write seam apply to this save.
    return updateFileAtomically(path, produce, fileMode, directoryMode, error, keyFileWrite);
}

KeyFileWriteFunction setKeyFileWriteFunction(KeyFileWriteFunction function) {
    // Returns the system write rather than null when no seam was set, so passing the returned
    // value back always restores a working call.
    KeyFileWriteFunction previous = theWrite ? theWrite : ::write;
    theWrite = function;
    return previous;
}

} // namespace foundation::platform
