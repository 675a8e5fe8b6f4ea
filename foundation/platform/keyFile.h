// Human-editable key files (INI style) that hold the persistent settings, and the one way they are
// saved: under a lock on a separate lock file, into a temporary file in the same directory that is
// flushed to disk and renamed over the old file, so a reader or a crash sees the old file or the
// new one whole, and two processes that change different names at once both keep their change.
// A document keeps every line it did not understand verbatim, so saving never drops what a person
// wrote into the file by hand, even when it is damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace foundation::platform {

/// One parsed key file: "[group]" headers, "name=value" entries, comments ('#' or ';'), blank
/// lines, and lines that could not be read, which are kept as they are and written back unchanged.
///
/// Escapes in names and values: \\ \n \r \t \s (space) \= \# \; \[ and \xHH; a decoded NUL, an
/// unknown escape or a bad \x makes the line unreadable. Spaces around names and values are not
/// part of them. The last entry of a name in a group wins.
class KeyFile {
public:
    /// Reads `text` as far as it is valid. Every line that cannot be read is described in
    /// `warnings` (when given), as "line N: reason", and kept verbatim.
    static KeyFile parse(std::string_view text, std::vector<std::string>* warnings = nullptr);

    /// The file's text: unchanged lines as they were read, changed and new ones in the canonical
    /// form; every line ends with a line feed.
    std::string serialize() const;

    /// The value of `name` in `group`, or null.
    const std::string* find(std::string_view group, std::string_view name) const;

    /// Sets `name` in `group` to `value`: the last entry of that name changes in place, otherwise
    /// the entry is added at the end of the group's last section (a new section at the end when
    /// the group has none).
    void set(std::string_view group, std::string_view name, std::string_view value);

    /// Removes every entry of `name` in `group`; answers whether there was one.
    bool remove(std::string_view group, std::string_view name);

    /// The entries of `group` in file order, one per name (the last one wins).
    std::vector<std::pair<std::string, std::string>> entries(std::string_view group) const;

    /// Prepends comment lines (each given without its "# "); for new files.
    void addHeaderComment(std::string_view comment);

    bool empty() const { return fLines.empty(); }

private:
    enum class Kind : uint8_t { kept, group, entry };
    struct Line {
        Kind kind = Kind::kept;
        std::string text;  ///< the line as read (without its line feed); empty once changed
        std::string group; ///< the group of an entry, the name of a group header
        std::string name;
        std::string value;
        bool changed = false;
    };
    std::vector<Line> fLines;
};

/// The escaped form of a name or a value as `serialize` writes it.
std::string escapeKeyFileText(std::string_view text, bool isName);

/// Standard base64 (RFC 4648, with '=' padding) of `data`.
std::string encodeBase64(const unsigned char* data, size_t size);
/// Decodes standard base64 with padding; null for anything else (including whitespace inside).
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text);

/// Files larger than this are not read past it, and not rewritten (that would cut them).
inline constexpr size_t kKeyFileMaxSize = 16u << 20;

/// What reading a key file found.
enum class KeyFileStatus { ok, missing, error };

/// Reads and parses the file at `path`. A missing file is `missing` with an empty document; an
/// unreadable one is `error` with the reason in `error`. Parse problems and an oversized file
/// only add warnings ("PATH: line N: reason").
KeyFileStatus readKeyFile(const std::string& path, KeyFile& out, std::vector<std::string>* warnings,
                          std::string* error);

/// Changes the file at `path` with `edit` and saves it safely: the directories are created when
/// missing (with `directoryMode`), the lock file `path` + ".lock" is held from before the read to
/// after the rename, the new text goes to a temporary file in the same directory that is written
/// completely and synchronised, then renamed over the old file, and the directory is synchronised.
/// The new file keeps the old one's permissions (a new file gets `fileMode` less the umask).
/// Temporary files left by writers that died are removed under the lock. `edit` answers false to
/// leave the file as it is. A symbolic link is followed, so the file it names is replaced.
/// Answers true when the file holds the edit; otherwise the old file is untouched and `error`
/// says why. Warnings from reading the old file go to `warnings`.
bool updateKeyFile(const std::string& path, const std::function<bool(KeyFile&)>& edit,
                   mode_t fileMode, mode_t directoryMode, std::vector<std::string>* warnings,
                   std::string* error);

/// The write call that `updateKeyFile` uses for the file's contents; a test replaces it to make a
/// disk that is full. Null restores the system call. Returns the previous one.
using KeyFileWriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
KeyFileWriteFunction setKeyFileWriteFunction(KeyFileWriteFunction function);

} // namespace foundation::platform
